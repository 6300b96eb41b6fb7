#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/support/Time.hpp"

// Small pieces shared by the one-shot runner, the sessions and the ender: reading and writing the
// pipes of a child, process descriptors, and deadlines on the monotonic clock.
namespace zumbrel::pipes {

using Steady = std::chrono::steady_clock;

// now + span, saturating at the far end (a huge time-out means no time-out); never before now.
Steady::time_point deadlineAfter(Steady::time_point now, Duration span);

// poll(2)'s time-out in milliseconds until `deadline`, rounded up; -1 for the far end.
int pollTimeout(Steady::time_point now, Steady::time_point deadline);

void setNonBlocking(int fd);

enum class ReadOutcome { data, wouldBlock, end };
// One read(2) of up to 64 KiB appended to `into`; a read error counts as the end of the stream.
ReadOutcome readChunk(int fd, std::string& into);

// Writes all the bytes to a blocking descriptor without ever raising SIGPIPE. Returns 0 or the
// error number of the write that failed (EPIPE when the reader has gone).
int writeAll(int fd, std::string_view bytes);

// pidfd_open(2) and pidfd_send_signal(2), called directly (the C library's declarations of this
// version cannot be linked from C++). -1 with errno on failure.
int openPidfd(int pid);
int sendSignal(int pidfd, int signalNumber);

}  // namespace zumbrel::pipes
