// A non-owning reference to a callable, for a callback used only during the call that receives
// it: lighter to compile than std::function, and it never allocates.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace kalvex {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
  // Refers to `f`, which must outlive every call through this reference.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)
      : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* callable, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(callable))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(callable_, std::forward<Args>(args)...); }

private:
  void* callable_;
  R (*call_)(void*, Args...);
};

}  // namespace kalvex
