#include "rig.h"

#include <fstream>
#include <random>
#include <sstream>

namespace korva::test {

ScratchDirectory::ScratchDirectory() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("korva-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Rig::Rig(RigOptions options)
    : inputByte(options.inputByte),
      arm(options.lptBase, options.switches, [this] { return inputByte; }),
      ports(arm, clock, nullptr, &trace),
      files(options.workingDirectory.value_or(scratch.path()), options.drives),
      platform(screen, console, ports, clock, files),
      korva(platform) {
  platform.bios.firstParallelPort = options.lptBase;
}

std::vector<uint8_t> Rig::writesTo(uint16_t port) const {
  std::vector<uint8_t> out;
  for (const auto& a : trace)
    if (a.isWrite && a.port == port) out.push_back(a.value);
  return out;
}

std::string Rig::file(const std::string& hostName) const {
  std::ifstream in(files.workingDirectory() / hostName, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Rig::writeFile(const std::string& hostName, const std::string& bytes) const {
  std::ofstream out(files.workingDirectory() / hostName, std::ios::binary);
  out << bytes;
}

std::string wordBytes(const std::vector<int16_t>& words) {
  std::string out;
  for (int16_t w : words) {
    out += static_cast<char>(w & 0xFF);
    out += static_cast<char>((static_cast<uint16_t>(w) >> 8) & 0xFF);
  }
  return out;
}

}  // namespace korva::test
