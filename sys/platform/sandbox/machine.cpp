// Placeholder until the machine folder routines land.
