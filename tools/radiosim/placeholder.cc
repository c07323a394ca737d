// The simulator's model library.
