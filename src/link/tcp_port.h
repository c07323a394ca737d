// The radio's CAT line reached over the network: a TCP connection to a serial server (ser2net)
// that has the radio's port, named HOST:PORT or [IPv6]:PORT.
//
// Principles of operation
// - The name is resolved once, in open(): a name that does not resolve is a FatalError
//   "cannot reach HOST:PORT: <reason>". Later connections use the addresses found then, so no
//   reconnect ever waits for a name server.
// - Connecting never blocks: the socket is non-blocking and connect() is only started. While
//   connecting() is true the owner watches pollFd() for writable and then calls finishConnect(),
//   which reads SO_ERROR. An address that fails passes on to the next one the name gave; when
//   none is left, the first connection's failure is a FatalError ("cannot reach HOST:PORT:
//   Connection refused"). How long the first connection may take is the owner's to bound
//   (Link::openPort gives it 5 seconds).
// - The socket: TCP_NODELAY (a command is a few bytes and must go at once), SO_KEEPALIVE with
//   TCP_KEEPIDLE 10 s, TCP_KEEPINTVL 5 s and TCP_KEEPCNT 4, and TCP_USER_TIMEOUT 30 s, so a peer
//   that vanished without closing is noticed within about 30 seconds, idle or not.
// - Losing and reopening are StreamPort's: a closed or reset connection is a lost device (one
//   DeviceError), and the next write() connects again. That reconnect is started without
//   waiting: the bytes written queue until the connection is made (flush() holds them while
//   connecting) and go out when finishConnect() succeeds; the owner's usual wait for pending
//   output covers it. A reconnect that fails (the server is down) is a DeviceError, never fatal.
// - The line itself (4800 baud, 8N2, RTS) is the serial server's to set up, not ours.
// - Writing to a connection the peer has reset must not end the program: open() makes SIGPIPE
//   ignored, so such a write fails with EPIPE and counts as a hang-up.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "link/stream_port.h"

namespace pelta {

class TcpPort : public StreamPort {
 public:
  TcpPort() = default;
  ~TcpPort() override;

  /// Resolves `device` (HOST:PORT or [IPv6]:PORT) and starts the connection. Throws FatalError
  /// "cannot reach <device>: <reason>" when the name does not resolve or every address fails at
  /// once.
  void open(const std::string& device) override;
  bool connecting() const override { return connecting_; }
  /// Completes the connection once pollFd() was writable (or reported a hang-up). A failure of
  /// the first connection is a FatalError; of a reconnect, a DeviceError (the port is lost).
  void finishConnect() override;
  /// Nothing while connecting: the bytes wait for the connection.
  std::string_view read() override;
  void flush() override;
  void close() override;

 protected:
  /// Starts a connection to the addresses open() found; returns the socket. Throws FatalError
  /// "cannot reach <device>: <reason>" when every address fails at once.
  int openDevice(const std::string& device) override;

 private:
  struct Address {
    sockaddr_storage addr;
    socklen_t len;
  };
  /// Starts connect() to the addresses from `next_` on; returns a socket that is connected or
  /// connecting, or -1 with `lastError_` set when every remaining address failed at once.
  int connectFrom();
  /// Ends a connection attempt that no address took: FatalError at first, DeviceError later.
  [[noreturn]] void failConnect();

  std::vector<Address> addresses_;
  std::size_t next_ = 0;  ///< the address the next connect() tries
  int lastError_ = 0;     ///< errno of the latest address that failed
  bool connecting_ = false;
  bool connectedOnce_ = false;  ///< a failure after this is a lost device, not a fatal one
};

}  // namespace pelta
