# The idle cost of a text caption in the live preview: the screen source's
# chain with the caption, through the "tvst" queue into the display sink,
# beside the same chain without effects. Needs an X display ($DISPLAY).
if(TARGET movra_app_main)
  movra_bench(caption_idle_bench caption_idle_bench.cpp LIBS movra_app_main)
endif()
