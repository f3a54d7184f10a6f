// Running out of memory anywhere in an export: the allocation that fails is
// chosen in turn, from the first the export makes to its last. Whichever it
// is, the export ends with the scene written or with "Export failed. Reason:
// ..." and no temporary file left, and nothing escapes into the host; when
// every allocation from that one on fails, no destructor may need one (the
// program would end at once).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "addin/FusionSceneConverter.h"
#include "support/FakeHost.h"
#include "support/files.h"

namespace {

// Allocations left before failing starts (negative: never), and whether
// failing goes on once started.
long gAllocationsLeft = -1;
bool gKeepFailing = false;
bool gFailed = false;  // an allocation was made to fail

void* allocate(std::size_t size) {
  if (gAllocationsLeft == 0) {
    gFailed = true;
    if (!gKeepFailing) gAllocationsLeft = -1;
    throw std::bad_alloc();
  }
  if (gAllocationsLeft > 0) --gAllocationsLeft;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

host::Ptr<fake::Document> design() {
  auto red = fake::appearance(
      "Red", {fake::colorProperty("generic_diffuse", std::make_shared<fake::Color>(255, 0, 0))});
  auto part = fake::component("Part", {fake::body("Body1", {fake::face(red)})});
  auto middle = fake::component("Middle");
  fake::place(middle, part, fake::translation(0.5, 0, 0));
  fake::place(middle, part, fake::translation(1.5, 0, 0));
  auto root = fake::component("Box");
  fake::place(root, middle, fake::translation(0, 2, 0));
  return fake::document("Box v2", {fake::design(root, "mm")});
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the files in folder, which are then removed, so each case
// finds it empty.
std::string takeFiles(const std::string& folder) {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names += entry.path().filename().string() + " ";
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::remove(entry.path());
  }
  return names;
}

TEST(OutOfMemory, EveryAllocationOfAnExportMayFail) {
  test_support::ScratchFolder dir;
  const std::string target = dir.file("box.lvs");
  const std::string folder = std::filesystem::path(target).parent_path().string();
  bool completed = false;
  for (long failAt = 0; !completed; ++failAt) {
    for (const bool keepFailing : {false, true}) {
      auto app = std::make_shared<fake::Application>();
      auto document = design();
      addin::FusionSceneConverter converter(app->ui, app);
      app->ui->dialog->chosen = target;
      bool escaped = false;
      gFailed = false;
      gKeepFailing = keepFailing;
      gAllocationsLeft = failAt;
      try {
        converter.exportScene(document);
      } catch (const std::bad_alloc&) {
        escaped = true;
      }
      gAllocationsLeft = -1;
      gKeepFailing = false;

      const auto& messages = app->ui->messages;
      if (!gFailed) {
        // The export made fewer allocations than failAt: it ran whole.
        EXPECT_TRUE(messages.empty()) << messages.front().text;
        EXPECT_FALSE(escaped);
        EXPECT_TRUE(std::filesystem::exists(target));
        EXPECT_GT(failAt, 100) << "the export made suspiciously few allocations";
        completed = true;
        break;
      }
      if (messages.empty() && !escaped && std::filesystem::exists(target)) {
        // The allocation failed once the file was in place: the export
        // succeeded and only its report, which needs memory too, was lost.
        // The file is whole.
        EXPECT_NE(readWhole(target).find("\n}\n"), std::string::npos) << "at allocation " << failAt;
        takeFiles(folder);
        continue;
      }
      if (keepFailing) {
        // When not even the message can be made, the bad_alloc is left for
        // the command handler, which catches everything.
        EXPECT_TRUE(escaped || messages.size() == 1) << "at allocation " << failAt;
      } else {
        EXPECT_FALSE(escaped) << "at allocation " << failAt;
        ASSERT_EQ(messages.size(), 1u) << "at allocation " << failAt;
        EXPECT_EQ(messages[0].text.rfind("Export failed. Reason: ", 0), 0u)
            << "at allocation " << failAt << ": " << messages[0].text;
      }
      EXPECT_EQ(takeFiles(folder), "") << "left at allocation " << failAt << ", "
                                       << (keepFailing ? "failing on" : "failing once");
    }
  }
}

}  // namespace
