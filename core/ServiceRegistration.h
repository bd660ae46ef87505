#pragma once
// The one registration point of a narrow interface that a higher layer
// implements (the controller, the main window's prompts): the implementation
// registers itself when it comes into being and withdraws before it goes;
// tests register fakes. Safe to read from any thread while it is replaced.
//
//   void setPromptService(PromptService* s) { ServiceRegistration<PromptService>::set(s); }

#include <atomic>

template <class Interface>
class ServiceRegistration {
 public:
  // Null withdraws the registered implementation.
  static void set(Interface* implementation) { slot().store(implementation); }
  // The registered implementation, or null.
  static Interface* get() { return slot().load(); }

 private:
  static std::atomic<Interface*>& slot() {
    static std::atomic<Interface*> implementation{nullptr};
    return implementation;
  }
};
