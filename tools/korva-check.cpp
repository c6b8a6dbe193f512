// korva-check [-p N] FICHIER...: checks I/O program texts outside the full
// screen ("-" reads standard input). Prints each file's listing as the compile screen shows it, in
// UTF-8; exit 0 when every file compiles without error, 1 when any has
// errors, 2 when a file cannot be read (or the command line is wrong).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor.h"
#include "ioprog/compiler.h"
#include "platform/os/descriptor_io.h"
#include "version_option.h"

namespace {

constexpr int EXIT_COMPILED = 0;
constexpr int EXIT_ERRORS = 1;
constexpr int EXIT_UNREADABLE = 2;

std::string usageText() {
  const std::string last = std::to_string(korva::MAX_POINT);
  return "usage: korva-check [-p N] FICHIER...   (- : entrée standard)\n"
         "  N: last point of the trajectory the program is checked against (0-" +
         last + ", default " + last + ")\n";
}

void usage() {
  std::cerr << usageText();
}

bool parsePointCount(std::string_view text, int16_t& out) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < 0 ||
      value > korva::MAX_POINT)
    return false;
  out = static_cast<int16_t>(value);
  return true;
}

// A program text is what the editor can hold, with its end-of-text byte.
constexpr size_t MOST_TEXT_BYTES = korva::EDITOR_BUFFER_SIZE + 1;
constexpr std::string_view STANDARD_INPUT = "-";

// Up to MOST_TEXT_BYTES from fd: empty when read, else why not.
std::string readText(int fd, std::string& bytes) {
  korva::Result<std::string> read = korva::readUpTo(fd, MOST_TEXT_BYTES + 1);
  if (!read) return std::strerror(read.code());
  bytes = std::move(read.value());
  if (bytes.size() > MOST_TEXT_BYTES)
    return "texte trop long (plus de " + std::to_string(MOST_TEXT_BYTES) + " octets)";
  return {};
}

// "-" is standard input, whatever it is; any other name must be a regular
// file. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
std::string readProgram(const std::string& name, std::string& bytes) {
  if (name == STANDARD_INPUT) return readText(STDIN_FILENO, bytes);
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  std::string failure;
  if (::fstat(fd, &info) != 0) {
    failure = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    failure = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    failure = "pas un fichier ordinaire (\"-\" lit l'entrée standard)";
  } else {
    failure = readText(fd, bytes);
  }
  ::close(fd);
  return failure;
}

}  // namespace

int main(int argc, char** argv) {
  if (korva::printVersionIfAsked(argc, argv, "korva-check")) return 0;
  if (korva::printHelpIfAsked(argc, argv, usageText())) return 0;
  int16_t lastPoint = korva::MAX_POINT;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-p") {
      if (i + 1 == argc || !parsePointCount(argv[++i], lastPoint)) {
        usage();
        return EXIT_UNREADABLE;
      }
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    usage();
    return EXIT_UNREADABLE;
  }
  int status = EXIT_COMPILED;
  for (const std::string& name : files) {
    std::string text;
    if (const std::string failure = readProgram(name, text); !failure.empty()) {
      std::cerr << "korva-check: " << name << ": " << failure << "\n";
      status = EXIT_UNREADABLE;
      continue;
    }
    if (files.size() > 1) std::cout << "==> " << name << " <==\n";
    korva::DirectiveTable table;
    const korva::CompileResult result = korva::compileText(text, lastPoint, table);
    for (const std::string& line : result.listing) std::cout << line << "\n";
    if (!result.succeeded() && status == EXIT_COMPILED) status = EXIT_ERRORS;
  }
  return status;
}
