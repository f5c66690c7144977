#pragma once
// Components: objects that belong to an owner and can be created from a stored form description.

#include <functional>
#include <string>
#include <vector>

#include "vcl/UnicodeString.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

struct PropertyValue;  // a value read from a stored form description (FormDescription.h)

class TComponent : public TObject {
 public:
  // The owner, if any, takes ownership and destroys this component with itself.
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return owner_; }
  const UnicodeString& Name() const noexcept { return name_; }
  void SetName(const UnicodeString& name) { name_ = name; }
  int ComponentCount() const noexcept { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }

 protected:
  friend class FormLoader;
  // Sets one property read from a stored description. Raises Exception for a property this
  // class does not have or a value of the wrong kind.
  virtual void SetStoredProperty(const std::wstring& name, const PropertyValue& value);
  // Called once every property of the stored description has been set.
  virtual void Loaded() {}

 private:
  TComponent* owner_;
  UnicodeString name_;
  std::vector<TComponent*> components_;
};
