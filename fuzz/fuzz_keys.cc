// Terminal input bytes with time gaps through the key decoder.
//
// Input: the bytes the terminal sends, all at one moment, except that 0xFF starts a two-byte
// record: 0xFF 0xFF is the byte 0xFF itself, 0xFF g lets g milliseconds pass (g < 255), so a
// plain key sequence is a valid input by itself.
//
// Checked: every key is one character (never NUL, never DEL) or code 0 + a scan code the
// decoder documents; one byte never yields more than two keys; what is pending is always
// decided exactly kEscapeDelay after the last byte; extra ticks before that change nothing
// (a second decoder that is only fed gives the same keys); a final tick far in the future
// leaves nothing pending.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "screen/key_decoder.h"

namespace {

using pelta::KeyDecoder;
using pelta::Millis;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_keys: %s\n", what);
    std::abort();
  }
}

const std::set<int>& scanCodes() {
  static const std::set<int> codes = [] {
    std::set<int> s;
    for (int f = 59; f <= 68; ++f) s.insert(f);  // F1-F10
    for (int c : {133, 134, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83}) s.insert(c);
    // Alt + letter: the letters' PC scan codes.
    for (int c = 16; c <= 25; ++c) s.insert(c);
    for (int c = 30; c <= 38; ++c) s.insert(c);
    for (int c = 44; c <= 50; ++c) s.insert(c);
    return s;
  }();
  return codes;
}

void takeAll(KeyDecoder& d, std::vector<std::string>& out) {
  while (d.hasKey()) {
    std::string key = d.takeKey();
    check(!key.empty(), "hasKey() but takeKey() gave nothing");
    if (key.size() == 1) {
      check(key[0] != '\0', "a lone NUL key");
      check(key[0] != '\x7f', "DEL came out as itself");
    } else {
      check(key.size() == 2 && key[0] == '\0', "a key that is neither 1 byte nor 0 + scan code");
      check(scanCodes().count(static_cast<unsigned char>(key[1])) == 1,
            "an undocumented scan code");
    }
    out.push_back(std::move(key));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder ticked;  // also ticked at every moment time passes
  KeyDecoder fedOnly;
  std::vector<std::string> keysTicked, keysFed;
  Millis now = 1000;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char byte = data[i];
    if (byte == 0xFF && i + 1 < size) {
      ++i;
      if (data[i] != 0xFF) {
        const Millis gap = data[i];
        // Ticks at a few moments inside the gap, the deadline included when it falls there (none
        // past its end: the next byte comes at now + gap, and time never runs backwards).
        for (Millis t : {now + std::min<Millis>(1, gap), now + gap / 2, now + gap}) ticked.tick(t);
        if (auto d = ticked.deadline(); d && *d <= now + gap)
          check(false, "tick at or after the deadline left it pending");
        now += gap;
        takeAll(ticked, keysTicked);
        continue;
      }
    }
    ticked.feed(byte, now);
    fedOnly.feed(byte, now);
    const std::size_t before = keysTicked.size();
    takeAll(ticked, keysTicked);
    check(keysTicked.size() - before <= 2, "one byte gave more than two keys");
    if (auto d = ticked.deadline()) {
      check(*d == now + KeyDecoder::kEscapeDelay,
            "pending input not decided kEscapeDelay after the last byte");
    }
  }
  const Millis far = now + 1000 * KeyDecoder::kEscapeDelay;
  ticked.tick(far);
  fedOnly.tick(far);
  check(!ticked.deadline() && !fedOnly.deadline(),
        "something pending after a final tick far in the future");
  takeAll(ticked, keysTicked);
  takeAll(fedOnly, keysFed);
  check(keysTicked == keysFed, "ticks before a deadline changed the keys");
  return 0;
}
