# One step of the about box's spinning figures, per figure.
ombrel_add_bench(NAME bench_spincube SOURCES bench_spincube.cpp LIBS ombrel_about Qt6::Widgets)
