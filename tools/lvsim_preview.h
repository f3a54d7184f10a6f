// lvsim --preview: a picture of each scene lvsim takes, drawn by a worker of
// its own, so neither the held scenes nor the client's answer wait for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// How long one picture may take to read and draw; a scene that needs longer
// gets no picture, and a log line says so.
inline constexpr unsigned kPictureBudgetMs = 10000;

// Draws the held scene of a document and writes it as <document>.png in
// folder (the document name made safe as for the dump), readable by the user
// only. Returns the lines to log: where the picture went and what was wrong
// with the scene, or why no picture was written.
std::vector<std::string> write_scene_picture(const std::string& folder, const std::string& document,
                                             const std::string& scene_text,
                                             unsigned time_budget_ms = kPictureBudgetMs);

class PreviewWorker {
 public:
  using LogLine = std::function<void(const std::string&)>;
  // At most this many documents wait for their picture; the text of each
  // waiting scene is held until then.
  static constexpr size_t kMaxWaiting = 4;

  PreviewWorker(std::string folder, LogLine log, unsigned time_budget_ms = kPictureBudgetMs);
  // Finishes the picture being drawn (within its budget); those still
  // waiting are dropped.
  ~PreviewWorker();
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;

  // Queues a picture of the scene. A picture of the same document still
  // waiting is replaced: only the latest scene is worth drawing. When
  // kMaxWaiting other documents wait, the scene gets no picture.
  void submit(const std::string& document, std::string scene_text);
  // Waits until no picture is waiting or being drawn.
  void wait_idle();

 private:
  void run();

  std::string folder_;
  LogLine log_;
  unsigned time_budget_ms_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::string, std::string>> waiting_;  // document, scene text
  bool drawing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
