// Keeps the core library non-empty until the first operation lands; remove with it.
