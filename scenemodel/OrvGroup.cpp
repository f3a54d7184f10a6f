#include "scenemodel/OrvGroup.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "scenemodel/orvSceneapi_oo.h"

namespace orv {

namespace {

// One group emission in progress through a wrapper.
struct EmitLevel {
  explicit EmitLevel(int& depth) : depth_(depth) { ++depth_; }
  ~EmitLevel() { --depth_; }
  EmitLevel(const EmitLevel&) = delete;
  EmitLevel& operator=(const EmitLevel&) = delete;
  int& depth_;
};

}  // namespace

OrvGroup::OrvGroup(std::string name) : name_(std::move(name)) {}

OrvGroup::~OrvGroup() {
  letGoOfChildren();
  // Child groups that die with this one are emptied here, level by level,
  // instead of each destroying its own children: a long chain of groups
  // would otherwise be destroyed by one recursion per level. The groups
  // waiting their turn are chained through themselves (nextDying_), so this
  // allocates nothing: it may run while an out-of-memory failure unwinds.
  std::shared_ptr<OrvGroup> dying;
  const auto push = [&dying](std::shared_ptr<OrvGroup> group) {
    group->nextDying_ = std::move(dying);
    dying = std::move(group);
  };
  const auto collect = [&push](OrvGroup& group) {
    if (group.groupNodes_ != 0) {
      for (auto& node : group.nodes_) {
        if (node.use_count() != 1) continue;
        if (auto child = std::dynamic_pointer_cast<OrvGroup>(node)) {
          node.reset();
          push(std::move(child));
        }
      }
    }
    for (auto& child : group.groups_) {
      if (child.use_count() == 1) push(std::move(child));
    }
  };
  collect(*this);
  while (dying) {
    std::shared_ptr<OrvGroup> group = std::move(dying);
    dying = std::move(group->nextDying_);
    group->letGoOfChildren();
    collect(*group);
  }
}

void OrvGroup::setFlags(uint32_t flags) { flags_ = flags; }

void OrvGroup::setTransform(std::span<const double, 16> matrix) {
  std::copy(matrix.begin(), matrix.end(), transform_.begin());
  hasTransform_ = true;
}

void OrvGroup::addNode(std::shared_ptr<LightNode> node) {
  if (node == nullptr) return;
  // Only groups hold other nodes, so only a group can lead back here.
  if (const auto* group = dynamic_cast<const OrvGroup*>(node.get())) {
    if (wouldContainItself(group)) return;
    hold(group);
    ++groupNodes_;
  }
  nodes_.push_back(std::move(node));
}

void OrvGroup::addGroup(std::shared_ptr<OrvGroup> group) {
  if (group == nullptr || wouldContainItself(group.get())) return;
  hold(group.get());
  groups_.push_back(std::move(group));
}

std::shared_ptr<OrvGroup> OrvGroup::createGroup(std::string name) {
  auto group = std::make_shared<OrvGroup>(std::move(name));
  group->holders_.push_back(this);
  groups_.push_back(group);
  return group;
}

void OrvGroup::setPlacementNode(std::shared_ptr<LightNode> node) {
  const auto* group = dynamic_cast<const OrvGroup*>(node.get());
  if (group != nullptr && wouldContainItself(group)) return;
  hold(group);
  letGo(dynamic_cast<const OrvGroup*>(placementNode_.get()));
  placementNode_ = std::move(node);
}

void OrvGroup::setAttribute(const std::string& key, std::string value) {
  attributes_[key] = std::move(value);
}

bool OrvGroup::wouldContainItself(const OrvGroup* group) const {
  if (group == this) return true;
  if (holders_.empty()) return false;
  // The groups above this one form no cycle before the add, so the walk ends;
  // the visited set keeps it linear when groups are held in several places.
  std::vector<const OrvGroup*> pending(holders_.begin(), holders_.end());
  std::unordered_set<const OrvGroup*> visited;
  while (!pending.empty()) {
    const OrvGroup* above = pending.back();
    pending.pop_back();
    if (above == group) return true;
    if (!visited.insert(above).second) continue;
    pending.insert(pending.end(), above->holders_.begin(), above->holders_.end());
  }
  return false;
}

void OrvGroup::hold(const OrvGroup* group) {
  if (group != nullptr) const_cast<OrvGroup*>(group)->holders_.push_back(this);
}

void OrvGroup::letGo(const OrvGroup* group) {
  if (group == nullptr) return;
  auto& holders = const_cast<OrvGroup*>(group)->holders_;
  const auto found = std::find(holders.begin(), holders.end(), this);
  if (found != holders.end()) holders.erase(found);
}

void OrvGroup::letGoOfChildren() {
  if (groupNodes_ != 0) {
    for (const auto& node : nodes_) letGo(dynamic_cast<const OrvGroup*>(node.get()));
  }
  for (const auto& group : groups_) letGo(group.get());
  letGo(dynamic_cast<const OrvGroup*>(placementNode_.get()));
}

void OrvGroup::emit(orvSceneapi_oo& api) {
  orvScene_api* scene = api.getSceneApi();
  if (scene == nullptr) return;
  const EmitLevel level(api.emitDepth());
  if (api.emitDepth() > kMaxEmitDepth) {
    api.reportError("groups nest more than " + std::to_string(kMaxEmitDepth) +
                    " levels deep; the group \"" + name_ + "\" and what it holds are left out");
    return;
  }
  api.beginGroup(name_);
  if (flags_ != 0) api.setFlags(flags_);
  for (const auto& [key, value] : attributes_) scene->attribute(key.c_str(), value.c_str());
  if (placementNode_ != nullptr) {
    api.emitNode(placementNode_.get());
  } else if (hasTransform_) {
    api.setTransform(transform_.data());
  }
  for (const auto& node : nodes_) node->emit(api);
  for (const auto& group : groups_) group->emit(api);
  emitProducedGroups(api);
  api.endGroup();
}

void OrvGroup::emitProducedGroups(orvSceneapi_oo&) {}

}  // namespace orv
