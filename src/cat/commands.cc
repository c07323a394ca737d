#include "cat/commands.h"

#include <algorithm>

#include "cat/models.h"

namespace pelta::cat {

namespace {

constexpr Hertz kMaxHertz = 99'999'999'999;  // 11 digits

std::string onOff(const char* name, bool on) {
  return std::string(name) + (on ? "1;" : "0;");
}

std::string repeated(const char* command, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += command;
  return out;
}

/// `value` as exactly `width` digits; the caller keeps it inside them.
std::string digits(long long value, int width) {
  std::string out(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10) {
    out[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  }
  return out;
}

std::string hertzDigits(Hertz hz) {
  return digits(std::clamp<Hertz>(hz, 0, kMaxHertz), 11);
}

std::string channelDigits(int channel) {
  return digits(std::clamp(channel, 0, kMemoryChannels - 1), 2);
}

char digitOf(Mode mode) {
  return static_cast<char>('0' + static_cast<int>(mode) % 10);
}

}  // namespace

namespace {
constexpr std::string_view kReportPrefix = "IF";
}  // namespace

Query askIdentity() {
  return {identityQuery(), "ID"};
}
Query askReports() {
  return {autoInformation(true), kReportPrefix};
}
Query askStatus() {
  return {statusQuery(), kReportPrefix};
}
Query askFrequency(Vfo vfo) {
  return {frequencyQuery(vfo), vfo == Vfo::kA ? "FA" : "FB"};
}
Query askMemory(int channel, bool transmitHalf) {
  return {memoryRead(channel, transmitHalf), "MR"};
}
Query thenStatus(std::string commands) {
  return {std::move(commands) + statusQuery(), kReportPrefix};
}
Query thenIdentity(std::string commands) {
  return {std::move(commands) + identityQuery(), askIdentity().answer};
}

std::string identityQuery() {
  return "ID;";
}
std::string autoInformation(bool on) {
  return onOff("AI", on);
}
std::string statusQuery() {
  return "IF;";
}
std::string frequencyQuery(Vfo vfo) {
  return vfo == Vfo::kA ? "FA;" : "FB;";
}
std::string setFrequency(Vfo vfo, Hertz hz) {
  return (vfo == Vfo::kA ? "FA" : "FB") + hertzDigits(hz) + ";";
}
std::string setMode(Mode mode) {
  return std::string("MD") + digitOf(mode) + ";";
}
std::string selectFunction(Function function) {
  return std::string("FN") + static_cast<char>('0' + static_cast<int>(function) % 10) + ";";
}
std::string clearOffset() {
  return "RC;";
}
std::string rit(bool on) {
  return onOff("RT", on);
}
std::string xit(bool on) {
  return onOff("XT", on);
}
std::string receive() {
  return "RX;";
}
std::string transmit() {
  return "TX;";
}
std::string stepUp(int count) {
  return repeated("UP;", count);
}
std::string stepDown(int count) {
  return repeated("DN;", count);
}
std::string offsetUp(int count) {
  return repeated("RU;", count);
}
std::string offsetDown(int count) {
  return repeated("RD;", count);
}
std::string scan(bool on) {
  return onOff("SC", on);
}
std::string split(bool on) {
  return onOff("SP", on);
}
std::string tuner(bool on) {
  return onOff("AT", on);
}
std::string lock(bool on) {
  return onOff("LK", on);
}

std::string memoryRead(int channel, bool transmitHalf) {
  return std::string("MR") + (transmitHalf ? '1' : '0') + '0' + channelDigits(channel) + ";";
}

std::string memoryWrite(const MemoryReply& m) {
  return std::string("MW") + (m.transmitHalf ? '1' : '0') + ' ' + channelDigits(m.channel) +
         hertzDigits(m.frequency) + digitOf(m.mode) + (m.lockout ? '1' : '0') + "    ;";
}

std::string memorySelect(int channel) {
  return "MC" + channelDigits(channel) + ";";
}

}  // namespace pelta::cat
