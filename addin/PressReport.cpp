/*
 * Counts what a press writes as it passes through CountingSceneApi to the target, and turns a
 * PressReport into the lines shown after Render or Export. Each overridden call adds to
 * PressCounts and then forwards unchanged. Bytes cover names, attributes and parameter values
 * sized by their scene type. The two report functions build their text from the counts, the
 * outcome and the elapsed time, with groupedNumber and plural formatting the numbers.
 */
#include "addin/PressReport.h"

#include <cstdio>
#include <cstring>

#include "sceneapi/SceneFormat.h"

namespace addin {
namespace {

uint64_t textBytes(const char* text) { return text ? std::strlen(text) : 0; }

// The bytes of a parameter's value as the backend takes it.
uint64_t valueBytes(int type, const void* value) {
  // String types count their characters without the terminator. Types between ORV_ARRAY and
  // ORV_SHADER point at an orvArray whose element type is type minus ORV_ARRAY, so the result is
  // count times that element's size, and 0 for a count that is not positive. Any other type is one
  // value of its own size.
  if (value == nullptr) return 0;
  if (type == ORV_STRING || type == ORV_STRING_REF) {
    return textBytes(static_cast<const char*>(value));
  }
  if (type > ORV_ARRAY && type < ORV_SHADER) {
    const auto* array = static_cast<const orvArray*>(value);
    if (array->count <= 0) return 0;
    return static_cast<uint64_t>(array->count) * sceneformat::valueBytes(type - ORV_ARRAY);
  }
  return sceneformat::valueBytes(type);
}

std::string seconds(uint64_t milliseconds) {
  char text[32];
  // One decimal place: 1234 ms gives "1.2 s".
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(milliseconds) / 1000.0);
  return text;
}

// For example, 1 gives "1 triangle" and 1500 gives "1,500 triangles".
std::string plural(std::size_t count, const char* one, const char* many) {
  return groupedNumber(count) + " " + (count == 1 ? one : many);
}

std::string amounts(const PressCounts& counts, const std::optional<uint64_t>& bytes) {
  std::string text;
  // With instances, a part's triangles are written once for all its uses.
  if (counts.instances > 0 || counts.definitions > 0) {
    text = plural(counts.instances, "instance", "instances") + " of " +
           plural(counts.definitions, "definition", "definitions") + ", ";
  }
  text += plural(counts.triangles, "triangle", "triangles");
  if (bytes) text += ", " + plural(*bytes, "byte", "bytes");
  return text;
}

}  // namespace

bool CountingSceneApi::begin_group(const char* name, bool in_place) {
  counts_.bytes += textBytes(name);
  return ForwardingSceneApi::begin_group(name, in_place);
}

bool CountingSceneApi::begin_object(const char* name, bool in_place) {
  if (onWork_) onWork_();
  // Objects written in place are meshes; the others are definitions that instances refer to.
  ++(in_place ? counts_.objects : counts_.definitions);
  counts_.bytes += textBytes(name);
  return ForwardingSceneApi::begin_object(name, in_place);
}

bool CountingSceneApi::begin_geometry(const char* type) {
  if (type && std::strcmp(type, "instance") == 0) ++counts_.instances;
  return ForwardingSceneApi::begin_geometry(type);
}

bool CountingSceneApi::parameter(const char* name, int type, const void* value) {
  if (onWork_) onWork_();
  const uint64_t bytes = valueBytes(type, value);
  counts_.bytes += textBytes(name) + bytes;
  // Three indices a triangle, whether or not texture coordinates or normals
  // have indices of their own.
  if (type == ORV_ARRAY + ORV_INT && name && std::strcmp(name, "triangles") == 0) {
    // For example, a triangles array of 36 bytes counts 36 / 12 = 3 triangles.
    counts_.triangles += bytes / (3 * sizeof(int32_t));
  }
  return ForwardingSceneApi::parameter(name, type, value);
}

void CountingSceneApi::attribute(const char* name, const char* value) {
  counts_.bytes += textBytes(name) + textBytes(value);
  ForwardingSceneApi::attribute(name, value);
}

void CountingSceneApi::flags(unsigned flags) {
  // Component groups are the only groups with these flags: body and
  // appearance groups carry others, the document group none.
  if (flags == sceneformat::kComponentChanged) ++counts_.componentsInFull;
  if (flags == sceneformat::kComponentUnchanged) ++counts_.componentsUnchanged;
  ForwardingSceneApi::flags(flags);
}

std::string groupedNumber(uint64_t value) {
  std::string digits = std::to_string(value);
  // Inserts a comma every three digits from the right. For "1234567", at = 7 inserts before index
  // 4, giving "1234,567". Then at = 4 inserts before index 1, giving "1,234,567", and at = 1 stops
  // the loop.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string renderReportText(const std::string& scene, const PressReport& report) {
  const PressCounts& counts = report.counts;
  // Every placement is sent either in full or as unchanged, so the sum is all placements sent.
  const std::size_t placements = counts.componentsInFull + counts.componentsUnchanged;
  std::string text = "Render of " + scene;
  switch (report.outcome) {
    case PressOutcome::done:
      text += ": ";
      break;
    case PressOutcome::failed:
      text += " failed";
      break;
    case PressOutcome::cancelled:
      text += " cancelled";
      break;
  }
  if (report.outcome != PressOutcome::done) {
    // A press stopped with no placements and no bytes on the stream says only that nothing was
    // sent.
    if (placements == 0 && counts.bytes == 0) {
      return text + " before anything was sent (" + seconds(report.milliseconds) +
             "); the renderer keeps the scene it had.\n";
    }
    text += " after sending ";
  }
  text += plural(counts.componentsInFull, "component", "components") + " in full and " +
          plural(counts.componentsUnchanged, "unchanged placement", "unchanged placements") +
          (report.moved > 0 ? " (" + groupedNumber(report.moved) + " moved)" : "") + "; " +
          amounts(counts, counts.bytes) + " in " + seconds(report.milliseconds);
  text += report.outcome == PressOutcome::done
              ? ".\n"
              : "; the renderer drops what it got of this press and keeps the scene it had.\n";
  for (const auto& sent : report.firstSent) {
    text += "  " + sent.name + ": " + sendReasonText(sent.reason) + (sent.moved ? ", moved" : "") +
            "\n";
  }
  // Placements sent in full beyond those named are summed in one closing line.
  if (counts.componentsInFull > report.firstSent.size()) {
    text += "  and " + groupedNumber(counts.componentsInFull - report.firstSent.size()) +
            " more sent in full\n";
  }
  return text;
}

std::string exportReportText(const std::string& path, const PressReport& report) {
  const PressCounts& counts = report.counts;
  std::string text = "Export to " + path;
  switch (report.outcome) {
    case PressOutcome::done:
      // Only a finished export gives a byte count, the file's size, which is left out when there
      // is none. A stopped export passes nullopt and reports no bytes.
      return text + ": " + plural(counts.objects, "object", "objects") + ", " +
             amounts(counts, report.fileBytes) + " in " + seconds(report.milliseconds) + ".\n";
    case PressOutcome::failed:
      text += " failed";
      break;
    case PressOutcome::cancelled:
      text += " cancelled";
      break;
  }
  return text + " after " + plural(counts.objects, "object", "objects") + ", " +
         amounts(counts, std::nullopt) + " (" + seconds(report.milliseconds) +
         "); the file was left as it was.\n";
}

}  // namespace addin
