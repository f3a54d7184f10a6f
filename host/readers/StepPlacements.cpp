/*
 * Works out the placements of a STEP model's assemblies before the kernel's transfer, and binds
 * each placed part as the transfer result of its usage occurrence. AssemblyPlacer's constructor
 * makes one pass over the model's entities. That pass maps each representation to the products it
 * stands for, and it groups by parent product every placement that has exactly one shape and two
 * axis placements. placeAll then walks the parents in file order. Each placement first places its
 * child's own sub-assembly, then transfers the child and binds the moved shape, so a later lookup
 * of that usage finds it already bound.
 */
#include "host/readers/StepPlacements.h"

#include <Geom_Axis2Placement.hxx>
#include <STEPControl_ActorRead.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_Axis2Placement3d.hxx>
#include <StepRepr_ItemDefinedTransformation.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_ProductDefinitionShape.hxx>
#include <StepRepr_PropertyDefinition.hxx>
#include <StepRepr_RepresentationRelationshipWithTransformation.hxx>
#include <StepShape_ContextDependentShapeRepresentation.hxx>
#include <StepShape_ShapeDefinitionRepresentation.hxx>
#include <StepShape_ShapeRepresentation.hxx>
#include <StepToGeom.hxx>
#include <TopoDS_Shape.hxx>
#include <TransferBRep.hxx>
#include <TransferBRep_ShapeBinder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Ax3.hxx>
#include <gp_Trsf.hxx>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace host::readers {

namespace {

// Deeper assemblies are refused by the host anyway.
constexpr int kMaxDepth = 256;

using Entity = const Standard_Transient*;

// One usage occurrence with its transformation relation and the two axes of its item-defined
// transformation: item 1 is taken as the child's axes, item 2 as the parent's.
struct Placement {
  Handle(StepRepr_NextAssemblyUsageOccurrence) usage;
  Handle(StepRepr_RepresentationRelationshipWithTransformation) relation;
  Handle(StepGeom_Axis2Placement3d) childAxes, parentAxes;
};

class AssemblyPlacer {
 public:
  AssemblyPlacer(const Handle(StepData_StepModel) & model,
                 const Handle(Transfer_TransientProcess) & process,
                 const Handle(STEPControl_ActorRead) & actor)
      : process_(process), actor_(actor) {
    // Counted in the first pass so that the second pass can skip a usage that has two or more
    // context-dependent shapes; the counts are only final once every entity has been seen.
    std::unordered_map<Entity, int> shapesPerUsage;
    std::vector<Handle(StepShape_ContextDependentShapeRepresentation)> shapes;
    // Model entities are numbered from 1 to NbEntities inclusive.
    for (Standard_Integer i = 1; i <= model->NbEntities(); ++i) {
      const Handle(Standard_Transient)& entity = model->Value(i);
      if (auto definition = Handle(StepShape_ShapeDefinitionRepresentation)::DownCast(entity)) {
        const Handle(StepRepr_PropertyDefinition) property =
            definition->Definition().PropertyDefinition();
        if (property.IsNull() || definition->UsedRepresentation().IsNull()) continue;
        const Handle(StepBasic_ProductDefinition) product =
            property->Definition().ProductDefinition();
        if (!product.IsNull()) {
          // One representation may be used for several products, so each representation keeps a
          // set of them.
          productsOf_[definition->UsedRepresentation().get()].insert(product.get());
        }
      } else if (auto shape =
                     Handle(StepShape_ContextDependentShapeRepresentation)::DownCast(entity)) {
        shapes.push_back(shape);
        if (auto usage = usageOf(shape)) ++shapesPerUsage[usage.get()];
      }
    }
    // Second pass over the collected shapes, made only now that every usage's shape count is
    // known.
    for (const auto& shape : shapes) {
      const Handle(StepRepr_NextAssemblyUsageOccurrence) usage = usageOf(shape);
      // A placement with more than one shape is the kernel's to sort out.
      if (usage.IsNull() || shapesPerUsage[usage.get()] != 1) continue;
      Placement placement;
      placement.usage = usage;
      placement.relation = Handle(StepRepr_RepresentationRelationshipWithTransformation)::DownCast(
          shape->RepresentationRelation());
      if (placement.relation.IsNull()) continue;
      const Handle(StepRepr_ItemDefinedTransformation) transformation =
          placement.relation->TransformationOperator().ItemDefinedTransformation();
      if (transformation.IsNull()) continue;
      placement.childAxes =
          Handle(StepGeom_Axis2Placement3d)::DownCast(transformation->TransformItem1());
      placement.parentAxes =
          Handle(StepGeom_Axis2Placement3d)::DownCast(transformation->TransformItem2());
      if (placement.childAxes.IsNull() || placement.parentAxes.IsNull()) continue;
      const Handle(StepBasic_ProductDefinition) parent = usage->RelatingProductDefinition();
      if (parent.IsNull() || usage->RelatedProductDefinition().IsNull()) continue;
      // parents_ gets a parent only when its first placement arrives, so placeAll visits parents
      // once each, in the file's order.
      auto& placements = placementsOf_[parent.get()];
      if (placements.empty()) parents_.push_back(parent.get());
      placements.push_back(std::move(placement));
    }
  }

  // Usages already bound during an earlier parent's recursion are skipped inside place, so each
  // usage is counted at most once.
  int placeAll() {
    for (Entity parent : parents_) {
      for (const Placement& placement : placementsOf_[parent]) place(placement, 0);
    }
    // The kernel's transfer sets its units up afresh for each representation.
    actor_->ResetUnits();
    return placed_;
  }

 private:
  // Null when the shape has no product definition shape, or when its relationship is not a next
  // assembly usage occurrence.
  static Handle(StepRepr_NextAssemblyUsageOccurrence)
      usageOf(const Handle(StepShape_ContextDependentShapeRepresentation) & shape) {
    const Handle(StepRepr_ProductDefinitionShape) definition = shape->RepresentedProductRelation();
    if (definition.IsNull()) return nullptr;
    return Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(
        definition->Definition().ProductDefinitionRelationship());
  }

  // True only when a shape definition representation in the model used this representation for
  // this exact product.
  bool represents(const Handle(StepRepr_Representation) & representation,
                  const Handle(StepBasic_ProductDefinition) & product) const {
    const auto found = productsOf_.find(representation.get());
    return found != productsOf_.end() && found->second.count(product.get()) != 0;
  }

  // Built lazily the first time a representation is asked for, then cached, so later placements
  // against it are set lookups; items are numbered from 1.
  const std::unordered_set<Entity>& itemsOf(const Handle(StepRepr_Representation) & rep) {
    auto [found, made] = itemsOf_.try_emplace(rep.get());
    if (made) {
      for (Standard_Integer i = 1; i <= rep->NbItems(); ++i) {
        found->second.insert(rep->ItemsValue(i).get());
      }
    }
    return found->second;
  }

  // The placement's part (a sub-assembly placed first) moved into the
  // parent, bound as the placement's result; the kernel's transfer of the
  // parent then finds it there.
  void place(const Placement& placement, int depth) {
    // IsBound catches a usage placed already, for instance as part of a sub-assembly reached from
    // an earlier parent; the depth limit bounds the recursion.
    if (depth > kMaxDepth || process_->IsBound(placement.usage)) return;
    const Handle(StepRepr_Representation) childRep = placement.relation->Rep1();
    const Handle(StepRepr_Representation) parentRep = placement.relation->Rep2();
    const Handle(StepBasic_ProductDefinition) child = placement.usage->RelatedProductDefinition();
    // A relation written from parent to child, or axes that are not where
    // they belong, the kernel mends with a warning: left to it.
    if (childRep.IsNull() || parentRep.IsNull() || !represents(childRep, child) ||
        !represents(parentRep, placement.usage->RelatingProductDefinition()) ||
        !itemsOf(childRep).count(placement.childAxes.get()) ||
        !itemsOf(parentRep).count(placement.parentAxes.get())) {
      return;
    }
    // visiting_ holds the children on the current recursion path, so a product that contains
    // itself, directly or through others, is not entered again.
    if (!visiting_.insert(child.get()).second) return;
    try {
      // Inner placements go first, so that by the time the child is transferred its own
      // sub-assemblies are already bound and its transfer uses them.
      if (auto inner = placementsOf_.find(child.get()); inner != placementsOf_.end()) {
        for (const Placement& each : inner->second) place(each, depth + 1);
      }
      const TopoDS_Shape part = TransferBRep::ShapeResult(process_->Transferring(child));
      if (!part.IsNull()) {
        // The axes in each side's own length unit, as the kernel reads them.
        actor_->PrepareUnits(childRep, process_);
        const Handle(Geom_Axis2Placement) from =
            StepToGeom::MakeAxis2Placement(placement.childAxes);
        actor_->PrepareUnits(parentRep, process_);
        const Handle(Geom_Axis2Placement) to = StepToGeom::MakeAxis2Placement(placement.parentAxes);
        if (!from.IsNull() && !to.IsNull()) {
          gp_Trsf move;
          // Parent axes first, child axes second: in gp_Trsf's argument order this gives the move
          // that carries the child's axes onto the parent's.
          move.SetTransformation(gp_Ax3(to->Ax2()), gp_Ax3(from->Ax2()));
          // An identity placement leaves the part where it is, without a location.
          const TopoDS_Shape placed =
              move.Form() == gp_Identity ? part : part.Moved(TopLoc_Location(move));
          process_->Bind(placement.usage, new TransferBRep_ShapeBinder(placed));
          ++placed_;
        }
      }
    } catch (const Standard_Failure&) {
      // The kernel meets the same fault on its own transfer and reports it there.
    }
    // Erased after the try block, so that a kernel failure still takes the child off the path and
    // a later sibling placing the same child is not refused.
    visiting_.erase(child.get());
  }

  Handle(Transfer_TransientProcess) process_;
  Handle(STEPControl_ActorRead) actor_;
  // Each representation mapped to the product definitions it was used for, taken from the shape
  // definition representations.
  std::unordered_map<Entity, std::set<Entity>> productsOf_;
  std::unordered_map<Entity, std::unordered_set<Entity>> itemsOf_;
  // By parent, parents and placements in the file's order.
  std::unordered_map<Entity, std::vector<Placement>> placementsOf_;
  std::vector<Entity> parents_;
  std::unordered_set<Entity> visiting_;
  // Count of usages bound here; placeAll returns it.
  int placed_ = 0;
};

}  // namespace

// Returns 0 whenever a piece of the reader's transfer machinery is missing, which leaves every
// placement to the kernel's own transfer.
int placeStepAssemblies(STEPControl_Reader& reader) {
  const Handle(XSControl_WorkSession) session = reader.WS();
  const Handle(StepData_StepModel) model = reader.StepModel();
  if (session.IsNull() || model.IsNull()) return 0;
  const Handle(XSControl_TransferReader) transfers = session->TransferReader();
  if (transfers.IsNull()) return 0;
  const Handle(STEPControl_ActorRead) actor =
      Handle(STEPControl_ActorRead)::DownCast(transfers->Actor());
  if (actor.IsNull()) return 0;
  // A transfer process is needed to bind results, so one is begun here if the reader has none yet;
  // if that fails, nothing is placed.
  if (transfers->TransientProcess().IsNull() && !transfers->BeginTransfer()) return 0;
  const Handle(Transfer_TransientProcess) process = transfers->TransientProcess();
  if (process.IsNull()) return 0;
  return AssemblyPlacer(model, process, actor).placeAll();
}

}  // namespace host::readers
