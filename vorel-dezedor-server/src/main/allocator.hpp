#pragma once

namespace vorel::server {

/// Bounds what the C allocator keeps after load: a burst of concurrent requests otherwise
/// leaves one allocation arena per request thread, each holding its peak, and a large buffer
/// freed at start (the seed file) raises the trim threshold so far that freed memory never goes
/// back to the system. Call before the first thread starts.
void tune_allocator();

}  // namespace vorel::server
