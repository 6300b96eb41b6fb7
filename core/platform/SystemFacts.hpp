#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zumbrel {

// What the system tells about itself in problem reports and the weekly usage report: the
// distribution's name, the kernel's version and the processor architecture of this build. Nothing
// personal: no host name, machine model or user name, and no local suffix of the kernel release
// (a self-built kernel's suffix can name someone).
//
// The parsers are pure functions of their texts; `current…` read the running system.
struct SystemFacts {
    // The longest distribution name kept, in characters.
    static constexpr std::size_t nameLimit = 80;

    // PRETTY_NAME of an os-release text, unquoted and unescaped, control characters removed, cut
    // to `nameLimit` characters; none when the text has no non-empty PRETTY_NAME.
    static std::optional<std::string> prettyName(std::string_view osRelease);

    // The kernel release's first three numbers joined by "." ("6.1.0-18-amd64" gives "6.1.0");
    // a missing number is written "0".
    static std::string kernelVersion(std::string_view release);
    // The release's first number; 0 when it starts with none.
    static int kernelMajor(std::string_view release);

    // The name of the first os-release text (in the order given) with a PRETTY_NAME, else
    // "Linux"; then " · Linux " and the kernel version.
    static std::string systemLine(const std::optional<std::string>& etcOsRelease,
                                  const std::optional<std::string>& usrLibOsRelease, std::string_view kernelRelease);

    // The processor architecture this build was compiled for, as `uname -m` names it ("x86_64",
    // "aarch64", …).
    static std::string_view architecture();

    // The running kernel's release (uname); empty when the system does not say.
    static std::string currentKernelRelease();
    // `systemLine` of /etc/os-release, /usr/lib/os-release and the running kernel.
    static std::string currentSystemLine();
};

}  // namespace zumbrel
