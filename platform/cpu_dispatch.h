// Interchangeable implementations of one family of entry points (a record of
// function slots per instruction set), chosen from the masked feature word.
//
// A family lists its variants best first; the last needs no feature and is
// the one in use until the first choice. Each family registers once at
// start-up (CpuDispatchRegistration), which makes the first choice from
// cpu_features(); set_cpu_disabled_features chooses again for every family.
// Hot paths read the chosen record with one load.
//
//   constinit CpuDispatch<Entries> g_family{"name", kVariants};
//   const CpuDispatchRegistration g_family_registration{g_family};
//   g_family().slot(...);
#pragma once

#include <atomic>
#include <cstdint>

namespace vexo {

template <class Entries>
struct CpuVariant {
  const char* name;
  uint32_t needs;  // CPU_* bits that must all be present and not disabled
  const Entries* entries;
};

// True when this processor can run code that needs `needs`, masked or not.
bool cpu_can_run(uint32_t needs);

// A family as the registry sees it.
struct CpuDispatchLink {
  void (*choose)(const CpuDispatchLink* link, uint32_t features);
  const char* (*chosen_name)(const CpuDispatchLink* link);
  void* family;
  const char* name;
  CpuDispatchLink* next;
};

// Adds a family to those the feature mask steers and makes its first choice.
void cpu_dispatch_register(CpuDispatchLink* link);

// Calls fn for every registered family with its name and chosen variant.
void cpu_dispatch_each(void (*fn)(const char* family, const char* chosen, void* arg), void* arg);

template <class Entries>
class CpuDispatch {
 public:
  using Variant = CpuVariant<Entries>;

  template <uint32_t N>
  constexpr CpuDispatch(const char* name, const Variant (&variants)[N])
      : name_(name),
        variants_(variants),
        count_(N),
        entries_(variants[N - 1].entries),
        chosen_(&variants[N - 1]) {}

  // The chosen entry points.
  const Entries& operator()() const { return *entries_.load(std::memory_order_relaxed); }
  const Variant& chosen() const { return *chosen_.load(std::memory_order_relaxed); }

  // The best variant a feature word allows (for callers that pass one).
  const Variant& best_for(uint32_t features) const {
    for (uint32_t i = 0; i + 1 < count_; ++i)
      if ((variants_[i].needs & ~features) == 0) return variants_[i];
    return variants_[count_ - 1];
  }

  void choose(uint32_t features) {
    const Variant& v = best_for(features);
    chosen_.store(&v, std::memory_order_relaxed);
    entries_.store(v.entries, std::memory_order_relaxed);
  }

  const char* name() const { return name_; }
  uint32_t count() const { return count_; }
  const Variant& variant(uint32_t i) const { return variants_[i]; }
  // The plain variant, which every other one must match.
  const Variant& plain() const { return variants_[count_ - 1]; }

 private:
  const char* name_;
  const Variant* variants_;
  uint32_t count_;
  std::atomic<const Entries*> entries_;
  std::atomic<const Variant*> chosen_;
};

// The start-up object that registers a family (one per family, beside it).
class CpuDispatchRegistration {
 public:
  template <class Entries>
  explicit CpuDispatchRegistration(CpuDispatch<Entries>& family)
      : link_{&choose_for<Entries>, &chosen_for<Entries>, &family, family.name(), nullptr} {
    cpu_dispatch_register(&link_);
  }
  CpuDispatchRegistration(const CpuDispatchRegistration&) = delete;
  CpuDispatchRegistration& operator=(const CpuDispatchRegistration&) = delete;

 private:
  template <class Entries>
  static void choose_for(const CpuDispatchLink* l, uint32_t features) {
    static_cast<CpuDispatch<Entries>*>(l->family)->choose(features);
  }
  template <class Entries>
  static const char* chosen_for(const CpuDispatchLink* l) {
    return static_cast<CpuDispatch<Entries>*>(l->family)->chosen().name;
  }
  CpuDispatchLink link_;
};

}  // namespace vexo
