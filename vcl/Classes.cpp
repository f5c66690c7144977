#include "vcl/Classes.h"

#include <algorithm>

#include "vcl/FormDescription.h"
#include "vcl/SysUtils.h"

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents() noexcept {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    last->owner_ = nullptr;  // already gone from this list
    delete last;
  }
}

TComponent* TComponent::FindComponent(const UnicodeString& name) const noexcept {
  auto found = std::find_if(components_.begin(), components_.end(),
                            [&](const TComponent* component) { return component->Name() == name; });
  return found == components_.end() ? nullptr : *found;
}

void TComponent::SetStoredProperty(const std::wstring&, const PropertyValue&) {
  throw Exception(UnicodeString(ClassName().str() + L" has no such property"));
}

void TComponent::SetStoredEvent(const std::wstring&, TNotifyEvent) {
  throw Exception(UnicodeString(ClassName().str() + L" has no such event"));
}
