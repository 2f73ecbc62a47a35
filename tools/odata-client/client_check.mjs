// A metadata-driven OData client against a running demo shop: it reads $metadata, finds the
// products' set, key and the navigation to their category there, lists products with a filter
// (the client types every property from the metadata) and follows the expand of the category.
// Usage: node client_check.mjs SERVICE_ROOT_URL   (exit 0 when every check holds)
import assert from 'node:assert/strict';
import odatajs from 'ts-odatajs';

const root = process.argv[2].endsWith('/') ? process.argv[2] : process.argv[2] + '/';
const read = (request, handler, metadata) =>
  new Promise((resolve, reject) =>
    odatajs.oData.read(request, (data) => resolve(data), (error) => reject(error), handler, undefined, metadata));

const metadata = await read({ requestUri: root + '$metadata' }, odatajs.oData.metadataHandler);
const schema = metadata.dataServices.schema.find((s) => (s.entityContainer ?? null) !== null) ?? metadata.dataServices.schema[0];
const container = schema.entityContainer;
const productsSet = container.entitySet.find((set) => set.name === 'Products');
assert.ok(productsSet, 'the container publishes Products');
const productType = schema.entityType.find((type) => `${schema.namespace}.${type.name}` === productsSet.entityType);
assert.ok(productType, `the type ${productsSet.entityType} is declared`);
const key = productType.key.propertyRef.map((ref) => ref.name);
assert.deepEqual(key, ['ProductID']);
const toCategory = productType.navigationProperty.find((nav) => nav.type === `${schema.namespace}.Categories`);
assert.ok(toCategory, 'products navigate to their category');
assert.equal(toCategory.partner, 'Products');
const price = productType.property.find((p) => p.name === 'UnitPrice');
assert.equal(price.type, 'Edm.Decimal');

// A filtered list, typed by the client from the metadata.
const filtered = await read({ requestUri: `${root}${productsSet.name}?$filter=UnitPrice gt 99 and CategoryID le 50&$orderby=ProductID` },
  undefined, metadata);
assert.ok(filtered.value.length > 0, 'some products cost more than 99');
for (const product of filtered.value) {
  assert.ok(product.UnitPrice > 99 && product.CategoryID <= 50, JSON.stringify(product));
  assert.equal(product['@odata.type'], `#${productsSet.entityType}`);
  assert.equal(product['UnitPrice@odata.type'], '#Decimal');
  assert.equal(product['@odata.id'], `${root}${productsSet.name}(${product.ProductID})`);
}
const ids = filtered.value.map((p) => p.ProductID);
assert.deepEqual(ids, [...ids].sort((a, b) => a - b), 'ordered by key');

// The expand of the navigation the metadata named, each product with its own category.
const expanded = await read({
  requestUri: `${root}${productsSet.name}?$filter=ProductID le 5&$expand=${toCategory.name}`,
  headers: { Accept: 'application/json;odata.metadata=full' },
}, undefined, metadata);
assert.equal(expanded.value.length, 5);
for (const product of expanded.value) {
  const category = product[toCategory.name];
  assert.ok(category, `product ${product.ProductID} carries its category`);
  assert.equal(category.CategoryID, product.CategoryID);
  assert.equal(category['@odata.type'], `#${schema.namespace}.Categories`);
  // and the category's own navigation leads back to products holding this one
  const back = await read({ requestUri: `${root}Categories(${category.CategoryID})/${toCategory.partner}?$filter=ProductID eq ${product.ProductID}` },
    undefined, metadata);
  assert.equal(back.value.length, 1);
}
console.log(`odata client: metadata read, ${filtered.value.length} filtered products, ${expanded.value.length} expanded`);
