// Builds the platform the configuration asks for (terminal, ports, clock,
// files) and runs the program on it.
#pragma once

namespace korva {

int runOnHost(int argc, char** argv);

}  // namespace korva
