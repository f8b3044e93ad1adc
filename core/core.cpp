// Placeholder translation unit so the core library always has one.
