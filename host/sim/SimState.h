// What the stand-in's host objects share: the design data with its lookup
// tables, and the withholding list. Host objects keep the state alive.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/sim/DesignData.h"
#include "host/sim/Withholding.h"

namespace host::sim {

// What one design may expand to once every placement of every component is
// counted (a component placed twice in a component placed twice is four
// placements): the host refuses more before anything is expanded, so a small
// file whose components each place the next twice cannot ask for terabytes.
// A million placements of small parts stay well inside.
struct ExpansionBudget {
  static constexpr std::uint64_t kMaxPlacements = 10'000'000;
  static constexpr std::uint64_t kMaxTriangles = 200'000'000;
};

struct SimState {
  // Checks the data (references resolve, no component contains itself, no
  // name holds a NUL byte, the design stays inside its ExpansionBudget, ...)
  // and builds the lookup tables; measures wait until they are asked for. Throws
  // DesignError (DesignError.h) with a readable reason.
  SimState(HostData data, std::shared_ptr<const Withholding> withholding);
  SimState(const SimState&) = delete;
  SimState& operator=(const SimState&) = delete;

  bool withheld(const std::string& kind, const std::string& name = {}) const {
    return withholding->withheld(kind, name);
  }
  const AppearanceData* appearance(const std::string& id) const;
  const ComponentData* component(const DesignData& design, const std::string& name) const;

  HostData data;
  std::shared_ptr<const Withholding> withholding;
  // What the host takes but the scene cannot carry as given, at most one
  // line per kind of fault and design (see designWarnings).
  std::vector<std::string> warnings;
  std::map<std::string, const AppearanceData*> appearances;
  std::map<const DesignData*, std::map<std::string, const ComponentData*>> components;
  // Filled on first request by the component's physical properties.
  struct PhysicalMeasures {
    Measures measures;
    std::array<double, 3> centre;
  };
  mutable std::map<const ComponentData*, PhysicalMeasures> physicalMeasures;
};

}  // namespace host::sim
