#pragma once
// Test helper: a pseudo-terminal pair standing in for a GPS receiver. The
// reader under test opens the slave by its path as its serial port; the test
// plays the receiver on the master side.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

class PseudoTerminal {
 public:
  PseudoTerminal() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    ok_ = ::openpty(&master_, &slave_, name, &raw, nullptr) == 0;
    if (ok_) slavePath_ = name;
  }
  ~PseudoTerminal() {
    // The slave stays open to the end, so the reader sees a hang-up only
    // when the test closes the receiver's side.
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return ok_; }

  // The receiver goes away: its side of the line closes, and the reader's
  // side is hung up.
  void closeReceiverSide() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& slavePath() const { return slavePath_; }

  // What the receiver sends; false when the line took not all of it.
  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Bytes not yet taken from the line by the reader.
  int unreadBytes() const {
    int count = 0;
    ::ioctl(slave_, FIONREAD, &count);
    return count;
  }

  // What the receiver got, read until `count` bytes came or nothing more
  // came for a long while.
  std::string receive(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      pollfd poller{master_, POLLIN, 0};
      if (::poll(&poller, 1, 30000) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

 private:
  bool ok_ = false;
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};
