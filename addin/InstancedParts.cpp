// The definitions a press with instances writes ahead of the document group.
#include "addin/InstancedParts.h"

#include "addin/FusionSceneConverter.h"
#include "addin/HostAccess.h"

namespace addin {

void FusionSceneConverter::writeDefinitions() {
  if (progress_) progress_->setStep("Writing definitions", instancing_->sentInFull.size());
  for (const auto& placement : instancing_->sentInFull) {
    if (progress_) progress_->advance();
    tickProgress();
    // Materials first: a placement that is not repeated uses them too.
    if (instancing_->materialsDefined.insert({placement.part, placement.appearanceKey}).second) {
      defineMaterials(placement);
    }
    if (placement.part->repeated() && !placement.part->defined) {
      definePart(*placement.part, placement.component);
    }
  }
}

void FusionSceneConverter::defineMaterials(const InstancedPress::SentInFull& placement) {
  auto bodies = require(placement.component->bRepBodies(), "bodies of a component");
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto body = require(bodies->item(b), "body");
    if (!body->isVisible()) continue;
    const auto inherited = bodyAppearance(*body, placement.appearance);
    auto faces = require(body->faces(), "faces of a body");
    for (std::size_t f = 0; f < faces->count(); ++f) {
      tickProgress();
      auto material = materialFor(faceAppearance(*require(faces->item(f), "face"), inherited));
      if (material->isDefined()) continue;
      // A name another material holds already stays inline.
      if (!instancing_->materialNames.emplace(material->getName(), material.get()).second) continue;
      material->define(*sceneWriter_);
    }
  }
}

void FusionSceneConverter::definePart(InstancedPart& part,
                                      const host::Ptr<host::Component>& component) {
  auto bodies = require(component->bRepBodies(), "bodies of a component");
  part.bodies.assign(bodies->count(), {});
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto body = require(bodies->item(b), "body");
    if (!body->isVisible()) continue;
    const std::string bodyName = body->name();
    auto faces = require(body->faces(), "faces of a body");
    FaceMeshIds& ids = part.bodies[b];
    ids.resize(faces->count());
    for (std::size_t f = 0; f < faces->count(); ++f) {
      auto face = require(faces->item(f), "face");
      auto meshes = require(require(face->meshManager(), "mesh manager of a face")->displayMeshes(),
                            "display meshes of a face");
      for (std::size_t m = 0; m < meshes->count(); ++m) {
        tickProgress();
        auto node = convertMesh(meshes->item(m), unitFactor_);
        node->setName(bodyName);
        // A mesh the check finds fault with is written in full at each
        // placement, where its error goes out with it.
        const bool clean = node->validate(*sceneWriter_) && node->errorText().empty();
        if (clean) node->define(*sceneWriter_);
        ids[f].push_back(clean ? node->getId() : 0);
      }
    }
  }
  part.defined = true;
}

}  // namespace addin
