#include "app/background.hpp"

namespace vorel::server {

asio::awaitable<void> job_worker_loop(JobsRunnerHandle handle, std::shared_ptr<OpsState>) {
  // Jobs themselves arrive with the job store; the worker already follows its list and its scope.
  platform::WatchReceiver<JobList> receiver(handle.jobs);
  while (!handle.cancel->is_cancelled()) {
    co_await receiver.changed();
  }
  handle.finished->notify_one();
}

}  // namespace vorel::server
