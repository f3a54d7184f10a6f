#include "lvsim_preview.h"

#include <exception>

#include "livelink/SceneStore.h"
#include "platform/fs.h"
#include "preview/Preview.h"

std::vector<std::string> write_scene_picture(const std::string& folder, const std::string& document,
                                             const std::string& scene_text,
                                             unsigned time_budget_ms) {
  std::vector<std::string> lines;
  std::string file = livelink::scene_file_name(document);
  file = file.substr(0, file.size() - 4) + ".png";  // the dump's name, another extension
  const std::string path = platform::join_path(folder, file);
  // A streamed scene has no folder of its own: relative texture names are
  // looked up from lvsim's current folder.
  preview::PreviewOptions options;
  options.time_budget_ms = time_budget_ms;
  preview::PreviewResult result = preview::render_preview(scene_text, options);
  if (!result.ok) {
    lines.push_back("no picture of scene \"" + document + "\": " + result.error);
    return lines;
  }
  for (const auto& warning : result.warnings) {
    lines.push_back("picture of scene \"" + document + "\": " + warning);
  }
  std::string problem;
  if (preview::write_png_file(path, result.picture, problem)) {
    lines.push_back("picture of scene \"" + document + "\" written to " + path);
  } else {
    lines.push_back("no picture of scene \"" + document + "\": " + problem);
  }
  return lines;
}

PreviewWorker::PreviewWorker(std::string folder, LogLine log, unsigned time_budget_ms)
    : folder_(std::move(folder)), log_(std::move(log)), time_budget_ms_(time_budget_ms) {
  thread_ = std::thread([this] { run(); });
}

PreviewWorker::~PreviewWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void PreviewWorker::submit(const std::string& document, std::string scene_text) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (auto& entry : waiting_) {
    if (entry.first == document) {
      entry.second = std::move(scene_text);
      return;
    }
  }
  if (waiting_.size() >= kMaxWaiting) {
    lock.unlock();
    log_("no picture of scene \"" + document + "\": " + std::to_string(kMaxWaiting) +
         " other pictures are waiting");
    return;
  }
  waiting_.emplace_back(document, std::move(scene_text));
  lock.unlock();
  changed_.notify_all();
}

void PreviewWorker::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !drawing_; });
}

void PreviewWorker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    auto [document, text] = std::move(waiting_.front());
    waiting_.pop_front();
    drawing_ = true;
    lock.unlock();
    std::vector<std::string> lines;
    try {
      lines = write_scene_picture(folder_, document, text, time_budget_ms_);
    } catch (const std::bad_alloc&) {
      lines = {"no picture of scene \"" + document + "\": out of memory"};
    } catch (const std::exception& error) {
      lines = {"no picture of scene \"" + document + "\": " + error.what()};
    }
    text = std::string();
    for (const auto& line : lines) log_(line);
    lock.lock();
    drawing_ = false;
    changed_.notify_all();
  }
}
