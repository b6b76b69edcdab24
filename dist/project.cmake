# Where the project lives and who packages it: the one place for the Debian
# package's Homepage and Maintainer, the changelog's signature and the
# metadata's links and screenshots.
set(TARVO_HOMEPAGE "https://github.com/tarvo-kels/tarvo"
  CACHE STRING "The project's home page: the package's Homepage, the metadata's links")
set(TARVO_PICTURES_URL "https://raw.githubusercontent.com/tarvo-kels/tarvo/main/docs"
  CACHE STRING "Where the home page serves the README's pictures: the metadata's screenshots")
set(TARVO_PACKAGE_MAINTAINER "The Tarvo Kels developers <tarvo-kels@users.noreply.github.com>"
  CACHE STRING "The Maintainer field of the Debian package")
