// A group of the scene hierarchy: a name, optional flags and transform, and
// its children. On emission a group writes its non-group children before its
// child groups, whatever order they were added in, then any groups it
// produces as it is written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scenemodel/LightNode.h"

namespace orv {

class OrvGroup : public LightNode {
 public:
  explicit OrvGroup(std::string name);
  OrvGroup(const OrvGroup&) = delete;
  OrvGroup& operator=(const OrvGroup&) = delete;
  ~OrvGroup() override;

  // Groups nested deeper than this below the group being emitted are left
  // out, with an error in the scene: emission recurses once per level, and
  // the deepest design (256 levels of components, then its body and
  // appearance groups) stays well inside it.
  static constexpr int kMaxEmitDepth = 512;

  void emit(orvSceneapi_oo& api) override;

  void setFlags(uint32_t flags);
  // Copies the 16 values in the caller's storage order and marks the group as
  // transformed (even an identity matrix is then written).
  void setTransform(std::span<const double, 16> matrix);
  // An empty reference is ignored. So is a child that would make the group
  // contain itself: emitting such a tree would never end.
  void addNode(std::shared_ptr<LightNode> node);
  void addGroup(std::shared_ptr<OrvGroup> group);
  // Creates an empty group, appends it to the child groups and returns it.
  std::shared_ptr<OrvGroup> createGroup(std::string name);
  // A node written in place of the transform; an empty reference clears it.
  // Refused like addNode when it would make the group contain itself.
  void setPlacementNode(std::shared_ptr<LightNode> node);
  // Text attributes, written in key order; setting a key again replaces its value.
  void setAttribute(const std::string& key, std::string value);

  const std::string& getName() const { return name_; }

 protected:
  // Writes groups that exist only while the group is written, after the
  // child groups it holds: a converter can make a part's contents when they
  // are written and drop them right after, instead of holding every part's
  // contents at once. Nothing by default.
  virtual void emitProducedGroups(orvSceneapi_oo& api);

 private:
  // True when group is this group or a group above it. Walks up through the
  // groups that hold this one, not down through node's subtree: groups are
  // built bottom up, so the group being filled is usually held by none yet.
  bool wouldContainItself(const OrvGroup* group) const;
  // Records this group as a holder of group, and forgets one such record.
  void hold(const OrvGroup* group);
  void letGo(const OrvGroup* group);
  // Lets go of every child; nodes_ entries only when some are groups.
  void letGoOfChildren();

  std::string name_;
  bool hasTransform_ = false;
  std::array<double, 16> transform_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  uint32_t flags_ = 0;
  std::vector<std::shared_ptr<LightNode>> nodes_;
  std::vector<std::shared_ptr<OrvGroup>> groups_;
  std::shared_ptr<LightNode> placementNode_;
  std::map<std::string, std::string> attributes_;
  // The groups holding this one, once per entry that holds it. A holder keeps
  // this group alive and removes itself here when it is destroyed, so the
  // entries never dangle.
  std::vector<const OrvGroup*> holders_;
  // How many entries of nodes_ are groups: usually none, and then no node
  // needs a type check when the group lets go of them.
  size_t groupNodes_ = 0;
  // The next group in the destructor's list of groups to empty; set only
  // while this group waits on that list.
  std::shared_ptr<OrvGroup> nextDying_;
};

}  // namespace orv
