.PHONY: setup build test demo clean

setup:
	scripts/setup-deps.sh

build: setup
	scripts/build.sh

test:
	scripts/test.sh

demo: setup
	scripts/demo.sh

clean:
	rm -rf build
