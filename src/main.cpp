/*
 * Hands the command line to runOnHost, whose result becomes the exit status.
 */
#include "app/host.h"

int main(int argc, char** argv) {
  return korva::runOnHost(argc, argv);
}
