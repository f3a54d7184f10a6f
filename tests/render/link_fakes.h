// A live-link library in memory: a scene API that records what it is sent and
// which connects it was asked for, a query interface serving instance lists
// and scene descriptions from strings, and the access the factory goes
// through (loader, launch, ports, sleep) with every call counted.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sceneapi/dev/RepeatLinkFactory.h"
#include "sceneapi/text/RecordedScene.h"

namespace link_fakes {

struct ConnectCall {
  std::string host;
  int port;
  int budget;
  bool operator==(const ConnectCall&) const = default;
};

class FakeScene : public livelink::SceneRecorder {
 public:
  // Logs every attempt, including refused ones, and succeeds only when the port is in
  // acceptingPorts; with the set empty, every connect fails.
  bool connect(const char* host, int port, int budget) override {
    connects.push_back({host, port, budget});
    return acceptingPorts.count(port) != 0;
  }
  // Counts each call and answers with delivers, so a test can make ending a stream report failure.
  bool disconnect() override {
    ++disconnects;
    return delivers;
  }
  // Records the id first, then passes it on to the base recorder so that it is still recorded
  // there.
  void id(unsigned value) override {
    ids.push_back(value);
    livelink::SceneRecorder::id(value);
  }

  std::set<int> acceptingPorts;
  bool delivers = true;
  std::vector<ConnectCall> connects;
  std::vector<unsigned> ids;
  int disconnects = 0;
};

// Treats an attached id of 0 as "nothing open"; doubleOpen and strayClose flag calls made out of
// that order.
class FakeQuery : public LiveQuery {
 public:
  const char* listInstances() override {
    ++lists;
    if (onList) onList(lists);
    return hasListing ? listing.c_str() : nullptr;
  }
  bool openInstance(int64_t processId) override {
    // Set before the lookup, so an open made while another is held is flagged even when it then
    // fails.
    if (attached != 0) doubleOpen = true;
    // An unknown process id leaves attached and opens unchanged.
    if (!scenes.count(processId)) return false;
    attached = processId;
    ++opens;
    return true;
  }
  void closeInstance() override {
    // Whatever the flag says, the attachment is cleared and the close is counted.
    if (attached == 0) strayClose = true;
    attached = 0;
    ++closes;
  }
  const char* instanceScene() override {
    auto it = scenes.find(attached);
    // Null both for an id missing from scenes and for one mapped to an empty optional.
    if (it == scenes.end() || !it->second.has_value()) return nullptr;
    return it->second->c_str();
  }

  bool hasListing = true;
  std::string listing = "<instances/>";
  std::map<int64_t, std::optional<std::string>> scenes;  // nothing: no scene text
  std::function<void(int)> onList;                       // sees the list count
  int64_t attached = 0;
  int lists = 0, opens = 0, closes = 0;
  bool doubleOpen = false, strayClose = false;
};

class FakeAccess : public orv::LiveLinkAccess {
 public:
  // Both API getters append to the same ranges list, so their relative order stays visible.
  orvScene_api* sceneApi(int minVersion, int maxVersion) override {
    ranges.push_back({minVersion, maxVersion});
    return withScene ? &scene : nullptr;
  }
  LiveQuery* queryApi(int minVersion, int maxVersion) override {
    ranges.push_back({minVersion, maxVersion});
    return withQuery ? &query : nullptr;
  }
  void unloadLibrary() override { ++unloads; }
  bool launchRenderer(int minVersion, int maxVersion) override {
    launches.push_back({minVersion, maxVersion});
    if (onLaunch) onLaunch();
    return launchSucceeds;
  }
  // Port output follows portStatus: at -2 or below neither port is written; 0 writes both (3000
  // and 3002 by default); any other value writes firstPort only.
  int livePorts(int minVersion, int maxVersion, int& firstPort, int& lastPort) override {
    portRanges.push_back({minVersion, maxVersion});
    if (portStatus <= -2) return portStatus;  // nothing read
    firstPort = firstPortValue;
    if (portStatus == 0) lastPort = lastPortValue;
    return portStatus;
  }
  void sleepMilliseconds(unsigned milliseconds) override { sleeps.push_back(milliseconds); }

  FakeScene scene;
  FakeQuery query;
  bool withScene = true;
  bool withQuery = true;
  bool launchSucceeds = true;
  std::function<void()> onLaunch;
  int portStatus = 0;
  int firstPortValue = 3000;
  int lastPortValue = 3002;
  std::vector<std::pair<int, int>> ranges, launches, portRanges;
  std::vector<unsigned> sleeps;
  int unloads = 0;
};

// instance(9, 42, 47600) gives one listing entry for version 9, process 42, port 47600.
inline std::string instance(int version, long long processId, int port) {
  return "<instance><version_major>" + std::to_string(version) + "</version_major><process_id>" +
         std::to_string(processId) + "</process_id><livelink_port>" + std::to_string(port) +
         "</livelink_port></instance>";
}

// An empty vector gives "<instances></instances>", a listing with no entries.
inline std::string listing(const std::vector<std::string>& entries) {
  std::string text = "<instances>";
  for (const auto& entry : entries) text += entry;
  return text + "</instances>";
}

// A scene description as the stand-in renderer answers it.
inline std::string showing(const std::string& document) {
  return "<lvsim version=\"9\" process_id=\"1\"><scenes><scene name=\"" + document +
         "\" modelset=\"active\"><group name=\"" + document + "\"/></scene></scenes></lvsim>";
}
// Has the same root as showing() but no scene, for a renderer holding nothing.
inline const std::string kEmptyScene = "<lvsim version=\"9\" process_id=\"1\"><scenes/></lvsim>";

}  // namespace link_fakes
