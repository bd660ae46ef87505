# Every third-party package of the project, found once for all folders.
# scripts/install-deps.sh installs them from Debian 12.

find_package(Threads REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Xml OpenGL OpenGLWidgets SerialPort Multimedia)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs calib3d features2d flann)
find_package(GDAL 3 REQUIRED)
# libjpeg (Debian: libjpeg-turbo, the library OpenCV decodes JPEG with): photos
# are decoded through it directly, so that a file cut short is noticed.
find_package(JPEG REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS date_time regex)
find_package(yaml-cpp REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(OpenSceneGraph 3.6 REQUIRED COMPONENTS osg osgDB osgGA osgViewer osgText osgUtil)
find_package(PkgConfig REQUIRED)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)

# FLANN's pkg-config file pulls in MPI and HDF5; the C++ headers need only lz4.
find_path(FLANN_INCLUDE_DIR flann/flann.hpp REQUIRED)
find_library(LZ4_LIBRARY lz4 REQUIRED)
add_library(Pelimbra::FLANN INTERFACE IMPORTED)
target_include_directories(Pelimbra::FLANN INTERFACE ${FLANN_INCLUDE_DIR})
target_link_libraries(Pelimbra::FLANN INTERFACE ${LZ4_LIBRARY})

find_path(GEOGRAPHICLIB_INCLUDE_DIR GeographicLib/Config.h REQUIRED)
find_library(GEOGRAPHICLIB_LIBRARY NAMES GeographicLib Geographic REQUIRED)
add_library(Pelimbra::GeographicLib INTERFACE IMPORTED)
target_include_directories(Pelimbra::GeographicLib INTERFACE ${GEOGRAPHICLIB_INCLUDE_DIR})
target_link_libraries(Pelimbra::GeographicLib INTERFACE ${GEOGRAPHICLIB_LIBRARY})

find_path(SUITESPARSE_INCLUDE_DIR colamd.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(COLAMD_LIBRARY colamd REQUIRED)
find_library(LDL_LIBRARY ldl REQUIRED)
find_library(SUITESPARSECONFIG_LIBRARY suitesparseconfig REQUIRED)
add_library(Pelimbra::SuiteSparse INTERFACE IMPORTED)
target_include_directories(Pelimbra::SuiteSparse INTERFACE ${SUITESPARSE_INCLUDE_DIR})
target_link_libraries(Pelimbra::SuiteSparse INTERFACE ${LDL_LIBRARY} ${COLAMD_LIBRARY} ${SUITESPARSECONFIG_LIBRARY})

add_library(Pelimbra::OpenSceneGraph INTERFACE IMPORTED)
target_include_directories(Pelimbra::OpenSceneGraph INTERFACE ${OPENSCENEGRAPH_INCLUDE_DIRS})
target_link_libraries(Pelimbra::OpenSceneGraph INTERFACE ${OPENSCENEGRAPH_LIBRARIES})

add_library(Pelimbra::OpenCV INTERFACE IMPORTED)
target_include_directories(Pelimbra::OpenCV INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(Pelimbra::OpenCV INTERFACE ${OpenCV_LIBS})

if(PELIMBRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # QTest drives the widgets of the shell's tests (mouse and key events).
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()
# Open3D: the surface reconstruction of tools/poissonrecon, a reference for
# the benchmarks and a third-party reader of our files in the tests. Its own
# CMake package is not used because it drags in every third-party target of
# Open3D.
find_package(OpenMP REQUIRED)
find_path(OPEN3D_INCLUDE_DIR open3d/geometry/TriangleMesh.h REQUIRED)
find_library(OPEN3D_LIBRARY Open3D REQUIRED)
add_library(Pelimbra::Open3D INTERFACE IMPORTED)
target_include_directories(Pelimbra::Open3D INTERFACE ${OPEN3D_INCLUDE_DIR})
target_link_libraries(Pelimbra::Open3D INTERFACE ${OPEN3D_LIBRARY} Eigen3::Eigen OpenMP::OpenMP_CXX)
if(PELIMBRA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # nanoflann (headers only), a reference beside which a benchmark measures ours.
  find_path(NANOFLANN_INCLUDE_DIR nanoflann.hpp REQUIRED)
  add_library(Pelimbra::nanoflann INTERFACE IMPORTED)
  target_include_directories(Pelimbra::nanoflann INTERFACE ${NANOFLANN_INCLUDE_DIR})
endif()
