#include "sceneapi/LightFileFactory.h"

#include <cerrno>
#include <stdexcept>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "sceneapi/SceneFormat.h"

namespace orv {
namespace {

[[noreturn]] void fail_to_open(const std::string& utf8_path) {
  std::perror("opening file");
  throw std::runtime_error("could not open file: \"" + utf8_path + "\"");
}

}  // namespace

LightFileFactory::LightFileFactory(std::string utf8_path) {
  if (utf8_path == "-") {
    stream_ = platform::take_standard_output();
  } else if (platform::is_special_file(utf8_path)) {
    stream_ = platform::open_file(utf8_path, "wb+");
  } else {
    // An existing file that may not be written stays refused, as if it were
    // opened itself; the probe neither creates nor truncates it.
    if (platform::file_size(utf8_path)) {
      std::FILE* probe = platform::open_file(utf8_path, "rb+");
      if (!probe) fail_to_open(utf8_path);
      std::fclose(probe);
    }
    // Beside the target, so the final move stays on one file system; named
    // so nobody can guess it and created exclusively, so a link planted
    // there in advance cannot make the export write through it.
    stream_ = platform::create_unique_file("", utf8_path + ".", ".tmp", temporary_path_);
    if (!stream_) temporary_path_.clear();
  }
  if (!stream_) fail_to_open(utf8_path);
  target_path_ = std::move(utf8_path);
  try {
    backend_ = std::make_unique<orvScene_api_file>(stream_, true);
  } catch (...) {
    // No destructor runs for a constructor that fails: the file is let go here.
    close_stream();
    settle_temporary(false);
    throw;
  }
}

LightFileFactory::~LightFileFactory() {
  // Runs while a failure unwinds, out of memory among them: nothing of its
  // own failing may leave it.
  try {
    close_stream();
    settle_temporary(false);
  } catch (...) {
  }
}

orvScene_api* LightFileFactory::getSceneApi() { return backend_.get(); }

void LightFileFactory::start(orvSceneapi_oo&) {
  if (!backend_) return;
  sceneformat::writeFileHeader(*backend_);
}

void LightFileFactory::close() {
  const bool written = close_stream();
  if (!settle_temporary(written) || !written) throw std::runtime_error("could not close file");
}

// A write that failed during the scene (a full disk) counts as a failed close:
// the file is incomplete even when the final flush succeeds.
bool LightFileFactory::close_stream() {
  int write_error = 0;
  bool write_failed = false;
  if (backend_) {
    write_failed = backend_->write_failed();
    write_error = backend_->write_error();
    backend_.reset();  // restores the numeric locale
  }
  if (!stream_) return !write_failed;
  // Some C libraries report a failed final flush from fflush but not from fclose.
  if (std::fflush(stream_) != 0 && !write_failed) {
    write_failed = true;
    write_error = errno;
  }
  if (std::ferror(stream_)) write_failed = true;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (closed && !write_failed) return true;
  if (closed) errno = write_error != 0 ? write_error : EIO;
  std::perror("closing file");
  return false;
}

bool LightFileFactory::settle_temporary(bool keep) {
  if (temporary_path_.empty()) return true;
  const std::string temporary = std::move(temporary_path_);
  temporary_path_.clear();
  try {
    if (keep && platform::replace_file(temporary, target_path_)) return true;
  } catch (...) {
    // The move can fail for want of memory (Windows converts both names).
    platform::remove_file(temporary);
    throw;
  }
  if (keep) std::perror("closing file");
  platform::remove_file(temporary);
  return !keep;
}

}  // namespace orv
