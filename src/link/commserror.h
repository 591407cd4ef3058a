// The error a serial port raises when it cannot be opened.
#pragma once

#include <stdexcept>
#include <string>

namespace gf::link {

// what() is the operator text, fixed per situation ("Error opening serial port:COM4").
// reason() adds what the operating system said, for the log; it may be empty.
class ECommsError : public std::runtime_error {
  public:
    explicit ECommsError(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason)) {}

    const std::string& reason() const { return reason_; }

    static constexpr const char* kAlreadyOpen = "This serial port already opened";
    static constexpr const char* kOpenFailed = "Error opening serial port:%s";
    static constexpr const char* kNotComm = "File handle is not a comm handle ";
    static constexpr const char* kSetupFailed = "Cannot setup comm buffer";
    static constexpr const char* kNoEvent = "Unable to create event";
    static constexpr const char* kNoReadThread = "Unable to create read thread";
    static constexpr const char* kNoWriteThread = "Unable to create write thread";

    static ECommsError openFailed(const std::string& portName, std::string reason = {}) {
        return ECommsError("Error opening serial port:" + portName, std::move(reason));
    }

  private:
    std::string reason_;
};

}  // namespace gf::link
