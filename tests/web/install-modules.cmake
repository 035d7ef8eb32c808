# cmake -DNPM=npm -DSOURCE=tests/web -DDIR=build-web/tests/web -P install-modules.cmake:
# copies SOURCE's package.json and package-lock.json into DIR and runs
# `npm ci` there when DIR/node_modules is missing or older than the lockfile,
# so that the packages live in the build tree and never in the sources. The
# packages' own browser downloads are turned off: the tests use the system's
# browsers.
foreach(file IN ITEMS package.json package-lock.json)
  file(COPY_FILE ${SOURCE}/${file} ${DIR}/${file} ONLY_IF_DIFFERENT)
endforeach()
set(installed ${DIR}/node_modules/.package-lock.json)
if(EXISTS ${installed} AND NOT ${SOURCE}/package-lock.json IS_NEWER_THAN ${installed})
  return()
endif()
set(ENV{PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD} 1)
set(ENV{PUPPETEER_SKIP_DOWNLOAD} 1)
set(ENV{SE_AVOID_BROWSER_DOWNLOAD} true)
execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "npm ci in ${DIR} failed")
endif()
