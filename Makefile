.PHONY: setup build test demo bench clean

setup:
	scripts/setup-deps.sh

build: setup
	scripts/build.sh

test:
	scripts/test.sh

demo: setup
	scripts/demo.sh

bench: build
	scripts/setup-bench.sh
	PYTHONPATH=. $${PYTHON:-/usr/bin/python3} bench/compare.py
	PYTHONPATH=. $${PYTHON:-/usr/bin/python3} bench/vqc/bench_simulator.py

clean:
	rm -rf build build-off
