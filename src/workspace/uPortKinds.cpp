#include "uPortKinds.h"

#include <set>

#include "uInternalError.h"

// The kind of every port unit the build lists, from its page unit.
#define PORT_KIND(unit) const TPortKindView& PortKindView_##unit();
#include "uPortKindList.inc"
#undef PORT_KIND

namespace {

// Each kind in turn, kept when it fits with those kept before it.
std::vector<const TPortKindView*> fittingKinds(const std::vector<const TPortKindView*>& all) {
  std::vector<const TPortKindView*> kept;
  for (const TPortKindView* k : all) {
    kept.push_back(k);
    if (!CheckPortKinds(kept).empty()) kept.pop_back();
  }
  return kept;
}

}  // namespace

const std::vector<const TPortKindView*>& PortKinds() {
  static const std::vector<const TPortKindView*> kinds = [] {
    std::vector<const TPortKindView*> k{
#define PORT_KIND(unit) &PortKindView_##unit(),
#include "uPortKindList.inc"
#undef PORT_KIND
    };
    // Recovery: the kinds that do not fit are left out, the others work as ever.
    if (const std::string fault = CheckPortKinds(k); !fault.empty())
      TELORIN_INTERNAL_ERROR("PortKinds: " + fault, k = fittingKinds(k));
    return k;
  }();
  return kinds;
}

const TPortKindView* FindPortKind(TPortKind kind) {
  for (const TPortKindView* k : PortKinds())
    if (k->Kind == kind) return k;
  return nullptr;
}

std::string CheckPortKinds(const std::vector<const TPortKindView*>& kinds) {
  std::set<TPortKind> seen;
  std::set<std::string> pictures;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const TPortKindView* k = kinds[i];
    const std::string at = "kind " + std::to_string(i + 1) + ": ";
    if (!k) return at + "missing";
    if (k->Kind == TPortKind::Other) return at + "Other has no box and no page";
    if (!seen.insert(k->Kind).second) return at + "registered twice";
    if (!k->PictureName || !k->Picture) return at + "no picture";
    if (!pictures.insert(k->PictureName).second)
      return at + "picture " + k->PictureName + " named twice";
    if (!k->AddCaption || !k->AddIcon || k->AddWidth <= 0 || !k->Add)
      return at + "no ribbon button";
    if (!k->NewBox || !k->NewPage) return at + "no box or no page";
    if (!FindPortClass(k->Kind)) return at + "no port class (file section and rows)";
  }
  return {};
}

QPixmap PortKindPicture(const QString& name) {
  for (const TPortKindView* k : PortKinds())
    if (name == QLatin1String(k->PictureName)) return k->Picture();
  return {};
}
