/*
 * Keeps, by record id, each queued record's place in the queue file, its message, its modem
 * progress and, for records sent to the back, where they now stand. An id is first_ plus an index
 * into places_ and messages_, two deques of equal length. Add appends to both. Remove marks the
 * slot kGone and pops gone slots from the front, so first_ advances. Order and Moves read this
 * state to write the file anew, and Renumber then installs the new places and moves.
 */
#include "server/store/record_places.h"

#include <algorithm>
#include <tuple>

RecordId RecordPlaces::Add(std::uint64_t place, std::shared_ptr<const packet> message, std::uint64_t progress) {
  places_.push_back(place);
  // If a later step throws, the catch undoes what was appended, so the two deques keep equal
  // lengths and count_ is left unchanged.
  try {
    messages_.push_back(std::move(message));
    if (progress != 0) progress_[first_ + places_.size() - 1] = progress;
  } catch (...) {
    if (messages_.size() == places_.size()) messages_.pop_back();
    places_.pop_back();
    throw;
  }
  ++count_;
  return first_ + places_.size() - 1;
}

std::uint64_t RecordPlaces::Progress(RecordId id) const {
  const auto p = progress_.find(id);
  return p == progress_.end() ? 0 : p->second;
}

void RecordPlaces::SetProgress(RecordId id, std::uint64_t progress) {
  std::uint64_t place = 0;
  if (!Find(id, place)) return;
  // Zero means not begun. Erasing it keeps progress_ to the records that have begun, and Progress
  // reports 0 either way.
  if (progress == 0) progress_.erase(id);
  else progress_[id] = progress;
}

bool RecordPlaces::Find(RecordId id, std::uint64_t& place) const {
  if (id < first_ || id - first_ >= places_.size() || places_[id - first_] == kGone) return false;
  place = places_[id - first_];
  return true;
}

std::shared_ptr<const packet> RecordPlaces::Message(RecordId id) const {
  std::uint64_t place = 0;
  return Find(id, place) ? messages_[id - first_] : nullptr;
}

bool RecordPlaces::Remove(RecordId id, std::uint64_t& place) {
  if (!Find(id, place)) return false;
  places_[id - first_] = kGone;
  messages_[id - first_].reset();
  if (!progress_.empty()) progress_.erase(id);
  if (!moved_.empty()) moved_.erase(id);
  --count_;
  // Popping gone slots keeps first_ at the oldest queued id. With ids 5, 6 and 7, and 6 already
  // gone, removing 5 pops 5 and 6, and first_ becomes 7.
  while (!places_.empty() && places_.front() == kGone) {
    places_.pop_front();
    messages_.pop_front();
    ++first_;
  }
  return true;
}

bool RecordPlaces::Move(RecordId id, std::uint64_t before, std::uint64_t& place) {
  if (!Find(id, place)) return false;
  moved_[id] = {before, moves_++};
  return true;
}

std::vector<RecordId> RecordPlaces::AddedSince(RecordId from) const {
  std::vector<RecordId> out;
  for (std::size_t i = from > first_ ? from - first_ : 0; i < places_.size(); ++i)
    if (places_[i] != kGone) out.push_back(first_ + i);
  return out;
}

std::size_t RecordPlaces::CountFrom(std::uint64_t place) const {
  return static_cast<std::size_t>(
      std::count_if(places_.begin(), places_.end(), [&](std::uint64_t p) { return p != kGone && p >= place; }));
}

std::vector<RecordId> RecordPlaces::Order() const {
  std::vector<std::pair<std::tuple<std::uint64_t, int, std::uint64_t>, RecordId>> keyed;
  keyed.reserve(count_);
  for (std::size_t i = 0; i < places_.size(); ++i) {
    if (places_[i] == kGone) continue;
    const RecordId id = first_ + i;
    const auto m = moved_.find(id);
    // An unmoved record's key is (place, 1, 0) and a moved one's is (before, 0, move sequence). A
    // record moved before place 3 sorts ahead of the record at 3, as (3, 0, n) < (3, 1, 0), and
    // after records moved there earlier.
    keyed.emplace_back(m == moved_.end() ? std::tuple(places_[i], 1, std::uint64_t{0})
                                          : std::tuple(m->second.before, 0, m->second.order),
                       id);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<RecordId> order;
  order.reserve(keyed.size());
  for (const auto& k : keyed) order.push_back(k.second);
  return order;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> RecordPlaces::Moves() const {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> byOrder;
  for (const auto& [id, m] : moved_) byOrder.emplace_back(m.order, places_[id - first_], m.before);
  // Sorting by move sequence lists the moves in the order they happened.
  std::sort(byOrder.begin(), byOrder.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& [order, place, before] : byOrder) out.emplace_back(place, before);
  return out;
}

void RecordPlaces::Renumber(const std::vector<std::pair<RecordId, std::uint64_t>>& places,
                            const std::vector<std::pair<RecordId, std::uint64_t>>& moves) {
  for (const auto& [id, place] : places) places_[id - first_] = place;
  moved_.clear();
  // The sequence restarts, so the new moves take the order of the vector.
  moves_ = 0;
  for (const auto& [id, before] : moves) moved_[id] = {before, moves_++};
}
