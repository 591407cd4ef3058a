// The modal questions the station asks a person. The window answers with message boxes;
// the command line and the tests answer without anyone (and must never block).
#pragma once

#include <string_view>

namespace gf {

class Operator {
  public:
    virtual ~Operator() = default;
    // An information box with an OK button.
    virtual void information(std::string_view text) = 0;
    // An OK/Abort box; true for OK.
    virtual bool confirm(std::string_view text) = 0;
    // A warning box.
    virtual void warning(std::string_view text) = 0;
    virtual void beep() = 0;
};

}  // namespace gf
