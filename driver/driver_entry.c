/* The driver's shared object: everything comes from the driver library,
   linked whole; this file only gives the target a source of its own. */
