// Host objects the conversion cannot do without. The host hands out empty
// references for anything it cannot supply; for these, the running command
// has to stop, and the text says which object was missing.
#pragma once

#include <stdexcept>
#include <string>

#include "host/api/Core.h"
#include "host/api/Design.h"

namespace addin {

class MissingHostObject : public std::runtime_error {
 public:
  explicit MissingHostObject(const std::string& what)
      : std::runtime_error("the host gave no " + what) {}
};

template <class T>
host::Ptr<T> require(host::Ptr<T> object, const char* what) {
  if (!object) throw MissingHostObject(what);
  return object;
}

// The appearance a face is drawn with: its own, else the one it inherits.
inline host::Ptr<host::Appearance> faceAppearance(const host::BRepFace& face,
                                                  const host::Ptr<host::Appearance>& inherited) {
  auto own = face.appearance();
  return own ? own : inherited;
}

// What a body's faces inherit: the body's own appearance, else what the
// placement received.
inline host::Ptr<host::Appearance> bodyAppearance(const host::BRepBody& body,
                                                  const host::Ptr<host::Appearance>& received) {
  auto own = body.appearance();
  return own ? own : received;
}

}  // namespace addin
