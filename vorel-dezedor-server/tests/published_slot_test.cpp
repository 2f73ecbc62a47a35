#include "serving/published_slot.hpp"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorel::server {
namespace {

using namespace std::chrono_literals;

struct Probe;
using ProbeSlot = PublishedSlot<Probe>;

// Records, when destroyed, whether another thread could read the slot at that moment.
struct Probe {
  std::string name;
  ProbeSlot* slot = nullptr;
  std::vector<std::string>* destroyed = nullptr;
  std::vector<std::future<void>>* readers = nullptr;

  Probe(std::string name_, ProbeSlot* slot_, std::vector<std::string>* destroyed_, std::vector<std::future<void>>* readers_)
      : name(std::move(name_)), slot(slot_), destroyed(destroyed_), readers(readers_) {}
  Probe(Probe&& other) noexcept
      : name(std::move(other.name)), slot(other.slot), destroyed(other.destroyed), readers(other.readers) {
    other.slot = nullptr;
  }
  Probe(const Probe&) = delete;
  ~Probe() {
    if (slot == nullptr) return;
    ProbeSlot* watched = slot;
    auto reader = std::async(std::launch::async, [watched] { (void)watched->current(); });
    const bool readable = reader.wait_for(2s) == std::future_status::ready;
    destroyed->push_back(name + (readable ? " destroyed with the slot readable" : " destroyed under the write lock"));
    readers->push_back(std::move(reader));  // joined by the test, never here
  }
};

TEST(PublishedSlot, IsEmptyUntilTheFirstPublication) {
  PublishedSlot<std::string> slot;
  EXPECT_EQ(slot.current(), nullptr);
  publish_built_service(slot, std::string("first"));
  ASSERT_NE(slot.current(), nullptr);
  EXPECT_EQ(*slot.current(), "first");
}

TEST(PublishedSlot, TheReplacedServiceIsDestroyedOnlyAfterTheWriteLockIsReleased) {
  std::vector<std::string> destroyed;
  std::vector<std::future<void>> readers;
  {
    ProbeSlot slot;
    publish_built_service(slot, Probe("old", &slot, &destroyed, &readers));
    publish_built_service(slot, Probe("new", &slot, &destroyed, &readers));
    ASSERT_EQ(destroyed, (std::vector<std::string>{"old destroyed with the slot readable"}));
    EXPECT_EQ(slot.current()->name, "new");
    destroyed.clear();
    publish_built_service(slot, Probe("newer", nullptr, &destroyed, &readers));
  }
  for (auto& reader : readers) reader.wait();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"new destroyed with the slot readable"}));
}

TEST(PublishedSlot, ARequestInFlightKeepsTheServiceItStartedWith) {
  PublishedSlot<std::string> slot;
  publish_built_service(slot, std::string("old"));
  const std::shared_ptr<const std::string> in_flight = slot.current();
  publish_built_service(slot, std::string("new"));
  EXPECT_EQ(*in_flight, "old");
  EXPECT_EQ(*slot.current(), "new");
}

}  // namespace
}  // namespace vorel::server
