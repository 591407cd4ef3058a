// The command line has nobody to press OK: what would be a message box goes to the
// information log, and OK/Abort questions are answered OK (or Abort when asked to).
#pragma once

#include "base/logsink.h"
#include "base/operator.h"

namespace gf::cli {

class CliOperator : public Operator {
  public:
    void attach(LogSink& log) { log_ = &log; }
    void setAbortOnQuestion(bool abort) { abort_ = abort; }

    void information(std::string_view text) override { write(text); }
    bool confirm(std::string_view text) override {
        write(text);
        return !abort_;
    }
    void warning(std::string_view text) override { write(text); }
    void beep() override {}

  private:
    void write(std::string_view text) {
        if (log_ != nullptr) {
            log_->line(text);
        }
    }
    LogSink* log_ = nullptr;
    bool abort_ = false;
};

}  // namespace gf::cli
