// The factory behind the Export command: opens a scene file (or takes over
// standard output for "-"), puts a text writer on it, writes the file header
// and closes the file at the end.
//
// A scene file is written to a temporary file beside the chosen one and moved
// over it only when close() succeeds, so an export that fails half way (the
// host withholds something, the disk fills up) leaves the previous file as it
// was. A device or pipe named as the target is written directly.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "sceneapi/LightFactory.h"
#include "sceneapi/orvScene_api_file.h"

namespace orv {

class LightFileFactory : public LightFactory {
 public:
  // Opens utf8_path for writing; "-" writes to the process's standard output.
  // Throws std::runtime_error "could not open file: \"<path>\"" after an
  // "opening file" line on stderr.
  explicit LightFileFactory(std::string utf8_path);
  // Closes what is still open. A scene that was never closed with close() is
  // taken as failed: its temporary file is removed and the chosen file keeps
  // what it held before. A failure only reaches standard error here.
  ~LightFileFactory() override;

  LightFileFactory(const LightFileFactory&) = delete;
  LightFileFactory& operator=(const LightFileFactory&) = delete;

  orvScene_api* getSceneApi() override;
  // Writes the file header; the wrapper is not needed for it.
  void start(orvSceneapi_oo& wrapper) override;
  // Destroys the writer, closes the file and puts it in place of the chosen
  // one. Throws std::runtime_error "could not close file" after a
  // "closing file" line on stderr when the file could not be closed or moved
  // into place or any write of the scene failed; the chosen file then keeps
  // what it held before. Closing again does nothing.
  void close() override;

 private:
  // False when the scene did not reach the file completely.
  bool close_stream();
  // Puts the finished temporary file in place (keep) or removes it.
  bool settle_temporary(bool keep);

  std::unique_ptr<orvScene_api_file> backend_;
  std::FILE* stream_ = nullptr;
  std::string target_path_;     // where the scene goes once it is complete
  std::string temporary_path_;  // empty when the stream writes the target itself
};

}  // namespace orv
