// Typed keys through the direct frequency entry, on the fake platform.
//
// Input: the keys the operator types, in order: each byte is a one-character key, except that
// code 0 and the byte after it make one extended key (as the key decoder delivers them).
// The entry runs three times, once with each VFO selection of the radio (A, B, memory).
//
// Checked: the entry either waits for more keys having sent nothing, or sends exactly one
// command "F" + A or B + 11 digits + ";IF;\r", whose digits are normaliseDigits of the line
// typed; the typed line holds only printable characters and fits the message line; the
// message line is blank afterwards; normaliseDigits of any text is 11 digits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/commands.h"
#include "support/reports.h"
#include "support/rig.h"

namespace {

using namespace pelta;
using namespace pelta::testing;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_frequency_entry: %s\n", what);
    std::abort();
  }
}

bool elevenDigits(const std::string& s) {
  if (s.size() != 11) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void enter(const std::uint8_t* data, std::size_t size, const char* vfoSelect) {
  Rig rig;
  rig.program.link.openPort();
  rig.port.radio = [](const std::string& w) {
    return w.find("IF;") != std::string::npos ? Report{}.text() : std::string();
  };
  rig.st.status.vfoSelect = vfoSelect;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      rig.console.type(std::string(1, '\0') + static_cast<char>(data[i + 1]));
      ++i;
    } else {
      rig.console.type(std::string(1, static_cast<char>(data[i])));
    }
  }
  const bool done = rig.runStep([&] { rig.program.commands.frequencyEntry(); });
  if (!done) {
    check(rig.port.writes.empty(), "something was sent before the entry was complete");
    return;
  }
  check(rig.port.writes.size() == 1, "the entry sent more than one command");
  const std::string& sent = rig.port.writes[0];
  check(sent.size() == 18, "the command is not 18 characters");
  check(sent[0] == 'F' && (sent[1] == 'A' || sent[1] == 'B'),
        "the command does not begin FA or FB");
  check(elevenDigits(sent.substr(2, 11)), "the command's frequency is not 11 digits");
  check(sent.substr(13) == ";IF;\r", "the command does not end in ;IF;");
  check(sent.substr(2, 11) == Commands::normaliseDigits(rig.st.freqInput),
        "the command's digits are not those of the typed line");
  check(rig.st.vfoAnswer == sent.substr(1, 1), "the command names another VFO than the answer");
  check(rig.st.freqInput.size() <= 67, "the typed line runs past column 79");
  for (char c : rig.st.freqInput)
    check(c >= 32 && c < 127, "a control character in the typed line");
  check(rig.text(15, 2, 78) == std::string(78, ' '),
        "the message line is not blank after the entry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(elevenDigits(
            Commands::normaliseDigits(std::string_view(reinterpret_cast<const char*>(data), size))),
        "normaliseDigits did not give 11 digits");
  for (const char* vfoSelect : {"0", "1", "2"}) enter(data, size, vfoSelect);
  return 0;
}
