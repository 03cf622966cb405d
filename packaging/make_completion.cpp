// Writes the bash completion of vorlan4 from the program's option table:
// the template with its line "@VORLAN4_OPTIONS@" replaced by two tables of
// bash, what each option's value is (by each of its names) and the words
// offered for it.
//
//   make_completion TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "pictures/picture_module.h"

namespace {

// What the completion calls the value of `option` ("-": it takes none).
std::string_view valueKind(const driver::Option& option) {
  // Tested before the offer, so an option without a value gives "-" whatever its offer says.
  if (option.value.empty()) return "-";
  switch (option.offer) {
    case driver::ValueOffer::Nothing: return "nothing";
    case driver::ValueOffer::Number: return "number";
    case driver::ValueOffer::Folder: return "folder";
    case driver::ValueOffer::DriveFolder: return "drive";
    case driver::ValueOffer::File: return "file";
    case driver::ValueOffer::Formats: return "list";
    case driver::ValueOffer::Examples: return "words";
  }
  return "nothing";
}

// The words offered for the value of `option`, separated by blanks.
std::string offeredWords(const driver::Option& option) {
  // Copied as they stand: the examples must already be separated by blanks and hold no single
  // quote, since tables() puts them between single quotes.
  if (option.offer == driver::ValueOffer::Examples) return std::string(option.examples);
  if (option.offer != driver::ValueOffer::Formats) return {};
  std::string words;
  for (const driver::PictureFormatInfo& format : driver::PictureFormats) {
    if (!words.empty()) words += ' ';
    words += format.suffix;
  }
  return words;
}

// Both tables are filled in one pass over the options. An option "size" with the letter s and the
// offer Number adds [--size]=number and [-s]=number to the first and, having no words, nothing to
// the second.
std::string tables(const std::string& indent) {
  std::string takes = indent + "# What the value of each option is (-: it takes none), and what is offered\n" +
                      indent + "# for it, from the program's option table.\n" + indent + "local -A takes=(\n";
  std::string offered = indent + "local -A offered=(\n";
  for (const driver::Option& option : driver::commandLineOptions()) {
    // The second name stays empty for an option without a letter, and the loop below skips it.
    std::string names[2] = {"--" + std::string(option.name), {}};
    if (option.letter != 0) names[1] = std::string("-") + option.letter;
    const std::string words = offeredWords(option);
    for (const std::string& name : names) {
      if (name.empty()) continue;
      takes += indent + "    [" + name + "]=" + std::string(valueKind(option)) + "\n";
      if (!words.empty()) offered += indent + "    [" + name + "]='" + words + "'\n";
    }
  }
  return takes + indent + ")\n" + offered + indent + ")\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_completion TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "make_completion: cannot read " << argv[1] << "\n";
    return 1;
  }
  constexpr std::string_view Marker = "@VORLAN4_OPTIONS@";
  std::ostringstream out;
  int markers = 0;
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(Marker);
    if (at == std::string::npos) {
      out << line << '\n';
      continue;
    }
    const std::string indent = line.substr(0, at);
    // Only blanks may lead the marker and nothing may follow it: after four blanks, at is 4 and
    // the line must be 4 + 17 = 21 characters long. A tab before it or a blank after it is
    // refused.
    if (indent.find_first_not_of(' ') != std::string::npos || at + Marker.size() != line.size()) {
      std::cerr << "make_completion: " << argv[1] << ": " << Marker << " is not a line of its own\n";
      return 1;
    }
    out << tables(indent);
    ++markers;
  }
  // Checked before the output is opened, so a template with no marker, or with two, leaves an
  // existing output file as it was.
  if (markers != 1) {
    std::cerr << "make_completion: " << argv[1] << " holds " << markers << " lines " << Marker << ", not one\n";
    return 1;
  }
  // Binary keeps the line ends as LF on Windows too, where text mode would write CR LF into the
  // bash script.
  std::ofstream file(argv[2], std::ios::binary);
  file << out.str();
  // Closing flushes what is still buffered, so the test below also sees a write that fails only
  // then, as on a full disk.
  file.close();
  if (!file) {
    std::cerr << "make_completion: cannot write " << argv[2] << "\n";
    // A partly written file must not stay behind to be taken for a complete one.
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
