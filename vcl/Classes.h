#pragma once
// Components: objects that belong to an owner and can be created from a stored form description.

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "vcl/UnicodeString.h"

class TObject {
 public:
  virtual ~TObject() = default;
  // The class name as a stored form description writes it ("TTimer"); used in error messages.
  virtual UnicodeString ClassName() const { return L"TObject"; }
};

// An event handler: an object and one of its methods, as the component library's method pointers
// are. Copying one never allocates, and calling one calls the method itself. Null until bound.
//
//   timer->SetOnTimer(TNotifyEvent::Bind<&TForm2::Timer1Timer>(form));
class TNotifyEvent {
  template <class Method>
  struct MethodTraits;
  template <class Class_>
  struct MethodTraits<void (Class_::*)(TObject*)> {
    using Class = Class_;
  };

 public:
  // The class of a handler method: TForm2 for &TForm2::Timer1Timer.
  template <auto Method>
  using ClassOf = typename MethodTraits<decltype(Method)>::Class;

  constexpr TNotifyEvent() noexcept = default;
  constexpr TNotifyEvent(std::nullptr_t) noexcept {}  // NOLINT: converts implicitly, like a null pointer

  template <auto Method>
  static TNotifyEvent Bind(ClassOf<Method>* object) noexcept {
    static_assert(std::is_base_of_v<TObject, ClassOf<Method>>, "a handler is a method of a TObject");
    return TNotifyEvent(object, static_cast<Handler>(Method));
  }

  // Calls the method; the handler must not be null.
  void operator()(TObject* Sender) const { (object_->*method_)(Sender); }
  explicit operator bool() const noexcept { return method_ != nullptr; }
  // The same method of the same object.
  friend bool operator==(const TNotifyEvent&, const TNotifyEvent&) = default;
  friend bool operator==(const TNotifyEvent& handler, std::nullptr_t) noexcept { return !handler; }

 private:
  // The method as one of TObject's, which it is of the object it is bound to.
  using Handler = void (TObject::*)(TObject*);

  TNotifyEvent(TObject* object, Handler method) noexcept : object_(object), method_(method) {}

  TObject* object_ = nullptr;
  Handler method_ = nullptr;
};

static_assert(std::is_trivially_copyable_v<TNotifyEvent>);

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
