/*
 * Turns the recorded change notifications into a list of collections and runs that list through
 * pull, render, reset and push. The list is made once, before the first phase, so all four phases
 * act on the same collections even when the registry changes meanwhile. Failures are folded
 * upwards, from unit to collection to phase, without cutting a loop short, and process() picks its
 * answer from the phase results.
 */
#include "session/dstate/ViewProcessingEngine.h"

#include "comm/logging/CommLog.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/stats/PerfGuard.h"

namespace comm::session::mcast::dstate {

namespace {

using TimedPhase = stats::PerfGuard<stats::Moments<int64_t>>;

// Keeps the last failure of a phase's units.
void keepFailure(ZTResult& kept, const ZTResult& result) {
  // A later failure replaces an earlier one, and a success never clears it: the results 2005,
  // 2000, 2004 leave 2004.
  if (result.isError()) kept = result;
}

}  // namespace

// pending_ is built on net_ before the registry gets its callback, so a recorder is in place when
// an added collection is notified. Null statistics are replaced here, which lets the phases use
// stats_ unchecked; logTag_ may stay null, so process() tests it.
ViewProcessingEngine::ViewProcessingEngine(std::shared_ptr<ViewProcessingStats> stats,
                                           std::shared_ptr<logging::deprecated::MCLogTag> logTag, pal::Clock* clock)
    : pending_(net_),
      registry_(net_, [](BaseViewCollection& collection) { collection.net().notify(0); }),
      stats_(stats ? std::move(stats) : std::make_shared<ViewProcessingStats>()),
      logTag_(std::move(logTag)),
      clock_(clock) {}

ZTResult ViewProcessingEngine::process() {
  if (!pending_.isNotified()) return ZTError::eNoError;
  std::vector<Entry> work;
  collect(work);
  // A notified id that no longer has an entry in the registry selects nothing, so the list can be
  // empty here.
  if (work.empty()) return ZTError::eNoError;

  const ZTResult pulled = pullPhase(work);
  const ZTResult rendered = renderPhase(work);
  resetPhase(work);
  const ZTResult pushed = pushPhase(work);
  // The earliest failing phase wins, although within a phase the last failure does: pull 2000,
  // render 2004 and push 2005 answer 2004.
  const ZTResult& first = pulled.isError() ? pulled : rendered.isError() ? rendered : pushed;
  if (!first.isError()) return ZTError::eNoError;
  if (logTag_)
    logging::logResult(first, ZTLogLevel::eError, *logTag_, u"process: encountered one or more errors");
  else
    logging::logResult(first, ZTLogLevel::eError, u"process: encountered one or more errors");
  return first;
}

void ViewProcessingEngine::collect(std::vector<Entry>& work) {
  TimedPhase timed(stats_->collect, TimeUnit::eMicroseconds, clock_);
  if (pending_.allNotified()) {
    work = registry_.entries();
  } else {
    for (const Entry& entry : registry_.entries())
      if (pending_.ids().count(entry.id) != 0) work.push_back(entry);
  }
  // Cleared before the phases run, so that a change notified during them stays recorded for the
  // next pass.
  pending_.clear();
}

ZTResult ViewProcessingEngine::pullPhase(const std::vector<Entry>& work) {
  TimedPhase timed(stats_->pull, TimeUnit::eMicroseconds, clock_);
  ZTResult kept = ZTError::eNoError;
  for (const Entry& collection : work) {
    ZTResult collectionResult = ZTError::eNoError;
    // Copies: a unit may change a registry while it runs.
    const auto inputs = collection.item->inputs().entries();
    for (const auto& input : inputs) {
      ZTResult inputResult = ZTError::eNoError;
      const auto sources = input.item->sources().entries();
      for (const auto& source : sources) keepFailure(inputResult, input.item->pull(*source.item));
      // Comes after the last source, so one call applies the pending keys of all of them, even if
      // a pull failed.
      if (input.item->hasPending()) keepFailure(inputResult, input.item->applyPending());
      keepFailure(collectionResult, inputResult);
    }
    keepFailure(kept, collectionResult);
  }
  return kept;
}

ZTResult ViewProcessingEngine::renderPhase(const std::vector<Entry>& work) {
  TimedPhase timed(stats_->render, TimeUnit::eMicroseconds, clock_);
  ZTResult kept = ZTError::eNoError;
  for (const Entry& collection : work) keepFailure(kept, collection.item->render());
  return kept;
}

void ViewProcessingEngine::resetPhase(const std::vector<Entry>& work) {
  TimedPhase timed(stats_->reset, TimeUnit::eMicroseconds, clock_);
  for (const Entry& collection : work) {
    const auto inputs = collection.item->inputs().entries();
    for (const auto& input : inputs) {
      const auto sources = input.item->sources().entries();
      for (const auto& source : sources) source.item->rearm();
      input.item->clearPending();
    }
  }
}

ZTResult ViewProcessingEngine::pushPhase(const std::vector<Entry>& work) {
  TimedPhase timed(stats_->push, TimeUnit::eMicroseconds, clock_);
  ZTResult kept = ZTError::eNoError;
  for (const Entry& collection : work) {
    ZTResult collectionResult = ZTError::eNoError;
    const auto outputs = collection.item->outputs().items();
    for (const auto& output : outputs) {
      ZTResult outputResult = ZTError::eNoError;
      const auto mappers = output->mappers().items();
      for (const auto& mapper : mappers) keepFailure(outputResult, output->flush(*mapper));
      // Only after the last mapper, since each flush reads the same set of changes. It also runs
      // after a failed flush, so those keys are not offered again unless they change or are marked
      // anew.
      output->clearChanges();
      keepFailure(collectionResult, outputResult);
    }
    keepFailure(kept, collectionResult);
  }
  return kept;
}

}  // namespace comm::session::mcast::dstate
