// How the record layer's inside reports a failure: the SQLite and PostgreSQL wrappers throw
// it, and every public call catches it and hands the text on, so errors leave the layer as
// text only (the record seam's convention).
#pragma once

#include <stdexcept>
#include <string>

namespace gf::records {

// The message is ready for the operator: it names the file or the server and the reason.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace gf::records
