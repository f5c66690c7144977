#pragma once
// Components: objects that belong to an owner and can be created from a stored form description.

#include <functional>
#include <string>
#include <vector>

#include "vcl/UnicodeString.h"

class TObject {
 public:
  virtual ~TObject() = default;
  // The class name as a stored form description writes it ("TTimer"); used in error messages.
  virtual UnicodeString ClassName() const { return L"TObject"; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

struct PropertyValue;  // a value read from a stored form description (FormDescription.h)

class TComponent : public TObject {
 public:
  // The owner, if any, takes ownership and destroys this component with itself. Destroying a
  // component first destroys the components it owns (the last created first), then leaves its owner.
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  UnicodeString ClassName() const override { return L"TComponent"; }
  TComponent* Owner() const noexcept { return owner_; }
  const UnicodeString& Name() const noexcept { return name_; }
  void SetName(const UnicodeString& name) { name_ = name; }
  int ComponentCount() const noexcept { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
  // The owned component of that name, or null.
  TComponent* FindComponent(const UnicodeString& name) const noexcept;

 protected:
  friend class FormLoader;
  // Sets one property read from a stored description. Raises Exception for a property this
  // class does not have ("TTimer has no such property") or a value of the wrong kind.
  virtual void SetStoredProperty(const std::wstring& name, const PropertyValue& value);
  // Binds an event read from a stored description (OnTimer = Timer1Timer) to its handler.
  // Raises Exception for an event this class does not have.
  virtual void SetStoredEvent(const std::wstring& name, TNotifyEvent handler);
  // Called once every property of the stored description has been set.
  virtual void Loaded() {}
  // Destroys the owned components now, for owners whose own state they may still refer to.
  void DestroyComponents() noexcept;

 private:
  TComponent* owner_;
  UnicodeString name_;
  std::vector<TComponent*> components_;
};
